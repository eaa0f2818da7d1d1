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
#include "login/console_launcher.h"
#include "login/login_screen.h"
#include "login/login_view.h"
#include "platform/secret_protection.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

/// Records which console the login screen opened.
class FakeConsoles : public ConsoleLauncher {
public:
    void openBoothConsole(const BoothConsoleStart& start) override {
        events.push_back(start.noNetwork ? "booth-nonetwork" : "booth");
        booth = start;
        parkinglotId = start.session ? start.session->id() : "";
    }
    void showBoothConsoleAgain() override { events.push_back("booth-again"); }
    std::string boothConsoleParkinglotId() const override { return parkinglotId; }
    void openOfflineConsole() override { events.push_back("offline"); }

    std::vector<std::string> events;
    std::optional<BoothConsoleStart> booth;
    std::string parkinglotId;
};

class FakeTermination : public AppTermination {
public:
    void terminate() override { ++calls; }
    int calls = 0;
};

/// Two car parks on the simulator: "10086" with accounts demo/123456 and second/abc and two lanes,
/// "20000" with other/654321 and one lane.
nlohmann::json loginSeed();

/// A login screen with its own program and current folders, the real store and the simulator.
class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A fresh login screen over the same folders (a restart of the program), on the fixture's
    /// transport or the one given.
    void makeScreen(CloudTransport* through = nullptr);
    /// Writes the flag file into the current folder and prepares the screen.
    void create(const std::string& flagText = "");
    void login(const std::string& account, const std::string& password, bool noNetwork = false);
    /// Runs the screen's tasks until none is left.
    void settle();

    /// Values of the settings rows of a key, oldest first.
    std::vector<std::string> settingValues(const std::string& key);
    long long settingCount();
    std::vector<std::string> accountNames();
    std::vector<cloudsim::LoggedRequest> requestsTo(const std::string& path);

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
    FakeConsoles consoles;
    FakeTermination termination;
    std::unique_ptr<SecretProtector> secrets;
    ViewModel<LoginView> view;
    std::unique_ptr<LoginScreen> screen;
};

} // namespace corvel::test
