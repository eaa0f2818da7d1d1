// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/manual_scheduler.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "cloudsim/cloud_sim.h"
#include "console/shell/console_login.h"
#include "console/shell/console_shell.h"
#include "login/console_launcher.h"
#include "login/login_screen.h"
#include "login/login_view.h"
#include "platform/secret_protection.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

/// Keeps what the login screen opened.
class RecordingConsoles : public ConsoleLauncher {
public:
    void openBoothConsole(const BoothConsoleStart& start) override { booth = start; }
    void showBoothConsoleAgain() override {}
    std::string boothConsoleParkinglotId() const override {
        return booth && booth->session ? booth->session->id() : "";
    }
    void openOfflineConsole() override {}

    std::optional<BoothConsoleStart> booth;
};

class NoTermination : public AppTermination {
public:
    void terminate() override {}
};

/// A booth console over the real login screen, the real store in its own folders and the cloud
/// simulator: car park "10086" ("测试停车场", client mode 2) with the accounts demo/123456 and
/// second/abc and three lanes.
class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes the flag file and prepares the login screen (which opens the shared database).
    void prepareLogin(const std::string& flagText = "");
    /// Logs in through the login screen; the booth console it opens is kept in consoles.booth.
    void login(const std::string& account, const std::string& password, bool noNetwork = false);
    /// Makes the console and creates it with the lane list the login handed over (or the one given).
    void createConsole(ConsoleScreen screen = {1366, 768});
    void createConsole(std::shared_ptr<const LaneList> laneList, ConsoleScreen screen = {1366, 768});
    /// Runs the tasks of the login screen and the console until none is left.
    void settle();

    Database& sharedDatabase() { return *loginScreen->database(); }
    std::vector<cloudsim::LoggedRequest> requestsTo(const std::string& path);
    /// Writes count passages (or operator actions) in one transaction, plates "P1", "P2", ...
    void addPassages(int count);
    void addActions(int count);

    TempDir root;
    std::filesystem::path program;
    std::filesystem::path current;
    std::unique_ptr<cloudsim::CloudSim> sim;
    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    std::unique_ptr<DebugLog> debugLog;
    CurlHttpClient http;
    WorkerPool workers{2};
    std::unique_ptr<CloudTransport> transport;
    SessionHolder sessions;
    RecordingConsoles consoles;
    NoTermination termination;
    std::unique_ptr<SecretProtector> secrets;
    ViewModel<LoginView> loginView;
    std::unique_ptr<LoginScreen> loginScreen;
    std::unique_ptr<LoginScreenLink> link;
    LocalSeconds now = std::chrono::local_days{std::chrono::year{2024} / 3 / 9} + std::chrono::hours{7} +
                       std::chrono::minutes{5} + std::chrono::seconds{2};
    ConsoleViews views;
    std::unique_ptr<ConsoleShell> shell;
};

} // namespace corvel::test
