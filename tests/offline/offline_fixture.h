// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/lane_control.h"
#include "app/manual_scheduler.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "devices/camera_libraries.h"
#include "offline/offline_console.h"
#include "store/database.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvel::test {

/// The local time every offline test runs at.
inline constexpr const char* kOfflineNow = "2026-05-01 08:30:00";

/// The offline console over the simulated Vz cameras 127.0.0.71..76 (all answer the default
/// login password; .76 sends its plates encrypted with the device key), a temp database with
/// the five tables and a device list naming the first `lanes` cameras.
class OfflineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes temp/dev.list with the addresses, creates and FormCreates the console.
    void createConsole(const std::vector<std::string>& addresses);
    /// "打开所有设备", run to its end.
    void openAll();
    /// Runs a console task to its end.
    void run(Task<void> task);
    /// Makes the camera at ip recognise plate (type 0 = real-time).
    void recognise(const std::string& ip, const std::string& plate, int resultType = 1);
    /// Runs the engine until done holds.
    bool settleUntil(const std::function<bool()>& done);
    /// Adds a card straight into VIP, expiry as given (not checked).
    void addCard(const std::string& plate, const std::string& expiry);
    long long rows(const std::string& table);
    std::vector<std::string> barrier(const std::string& ip);
    std::vector<std::string> messages() { return prompter.messages(); }
    const OfflineView& shown() { return view.current(); }

    TempDir root;
    std::filesystem::path program;
    std::filesystem::path current;
    std::unique_ptr<Database> database; ///< the test's own connection, as another program's
    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    WorkerPool workers{2};
    LaneControl laneControl;
    std::unique_ptr<CameraLibraries> libraries;
    ViewModel<OfflineView, OfflineEvent> view;
    LinkStripViewModel links;
    std::unique_ptr<OfflineConsole> console;
    std::chrono::milliseconds busyRetry{500};
};

} // namespace corvel::test
