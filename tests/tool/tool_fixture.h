// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/manual_scheduler.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "cloudsim/cloud_sim.h"
#include "devices/sim/sim_network.h"
#include "support/run_task.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tool/config_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvel::test {

/// The simulated cameras the tool tests find; every address is on loopback.
std::string toolSiteJson();

/// A HostProbe that answers from two lists instead of the network.
class ListedProbe : public HostProbe {
public:
    ListedProbe(std::set<std::string> answering, std::set<std::string> cameraPorts)
        : m_answering(std::move(answering)), m_cameraPorts(std::move(cameraPorts)) {}
    bool ping(const std::string& ip) override;
    bool probePort(const std::string& ip, std::uint16_t port) override;
    std::vector<std::string> pinged() const;
    std::vector<std::string> probed() const;

private:
    std::set<std::string> m_answering;
    std::set<std::string> m_cameraPorts;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_pinged;
    std::vector<std::string> m_probed;
};

/// The configuration generator page on loopback: answers every request with reply and keeps the
/// request targets it saw.
class GeneratorPage {
public:
    GeneratorPage();
    ~GeneratorPage();
    std::string url() const;
    void setReply(std::string reply);
    std::vector<std::string> targets() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::string m_reply;
    std::vector<std::string> m_targets;
};

/// A login screen that logs in to the cloud simulator at once and hands the token over.
class InstantLogin : public LoginPort {
public:
    InstantLogin(HttpClient& http, std::string loginUrl) : m_http(http), m_loginUrl(std::move(loginUrl)) {}
    void showForConsole() override {}
    void showForRegistration(TokenHandler onToken) override;
    int shown = 0;
    /// The token of the last login.
    std::string token;

private:
    HttpClient& m_http;
    std::string m_loginUrl;
};

/// A configuration tool on the simulated cameras, the cloud simulator and the generator page,
/// driven on a manual scheduler.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Builds the tool (with settings changed by adjust) and runs FormCreate.
    void makeTool(std::shared_ptr<HostProbe> probe = nullptr,
                  const std::function<void(ProgramSettings&)>& adjust = {});
    /// Runs engine tasks until done() holds; false when it never did.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds bound = std::chrono::seconds(20));
    /// Searches and waits until count cameras are listed and every one has answered.
    bool searchFor(int count, bool advanced = false);
    /// Waits until the cameras found so far have answered.
    bool settle();
    /// Runs the command of a button and waits until it has ended.
    void command(const std::string& control);
    /// The grid row whose IP cell is ip (0 when none).
    int rowOf(const std::string& ip) const;
    /// Chooses the row of ip as the operator would by clicking it.
    void choose(const std::string& ip);
    camsim::SimCamera camera(const std::string& ip) const;
    /// The tool's handle of the current row, waited for.
    int selectedHandle() { return runTask(scheduler, tool->SelectedDeviceHandle()); }
    std::vector<std::string> messages() const { return prompter.messages(); }

    /// makeTool() takes NetSDK's id 0 so that the cameras get non-zero ids.
    bool takeNetSdkIdZero = true;
    TempDir folder;
    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    ToolViewModel view;
    std::unique_ptr<CameraLibraries> libraries;
    std::unique_ptr<TDemoFun_Unit> netUnit;
    CurlHttpClient http;
    WorkerPool workers{4};
    std::unique_ptr<DebugLog> debugLog;
    std::unique_ptr<CloudTransport> transport;
    SessionHolder sessions;
    PromptedDirectionChooser chooser{prompter};
    std::unique_ptr<cloudsim::CloudSim> cloud;
    std::unique_ptr<GeneratorPage> generator;
    std::unique_ptr<InstantLogin> login;
    std::unique_ptr<ConfigTool> tool;
};

} // namespace corvel::test
