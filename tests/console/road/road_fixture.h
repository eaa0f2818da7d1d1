// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/lane_control.h"
#include "app/manual_scheduler.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "cloudsim/cloud_sim.h"
#include "console/devices/gate_control.h"
#include "console/devices/lane_devices.h"
#include "console/payment/followed_exit.h"
#include "console/road/plate_road.h"
#include "console/shell/console_lanes.h"
#include "console/shell/console_view.h"
#include "devices/camera_libraries.h"
#include "devices/sim/sim_network.h"
#include "devices/tdemofun_unit.h"
#include "laneio/lane_frame_decoder.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvel::test {

/// Lanes of the road tests: 1 Vz entry ("fko" board), 2 NetSDK exit ("fk"), 3 ice exit (screen
/// board), 4 HvDevice entry, 5 Hikvision exit. Car park "10086" of the cloud simulator, cameras of
/// the simulated libraries, all on loopback.
inline constexpr int kVzLane = 1;
inline constexpr int kQyLane = 2;
inline constexpr int kHxLane = 3;
inline constexpr int kXltLane = 4;
inline constexpr int kHkLane = 5;

/// A plate's road over the real cloud simulator, the simulated camera libraries, the real store in
/// a temp folder and a manual engine whose tasks the test runs.
class RoadFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Switches as the settings centre's boxes would show them.
    std::map<ConsoleSwitch, bool> switches;
    bool noNetwork = false;

    /// Hands a plate event to its lane, as the lane event router would.
    void recognise(int lane, const std::string& plate, const std::string& picture = "", int colour = 1);
    /// Runs the engine until every lane is idle and `records` passages are written.
    bool settle(std::size_t records);
    /// Runs a task of the engine to its end.
    template <typename T> T run(Task<T> task);
    void run(Task<void> task);

    std::vector<InOutRecord> records();
    std::vector<OpLogEntry> opLog();
    std::vector<cloudsim::LoggedRequest> requestsTo(const std::string& path);
    std::string cameraIp(int lane) const;
    /// The frames a lane's board received, decoded.
    std::vector<LaneFrame> boardFrames(int lane);
    std::vector<camsim::BarrierEvent> barrier(int lane);
    /// A small JPEG-looking file in the program folder.
    std::string writePicture(const std::string& name);

    TempDir root;
    std::filesystem::path program;
    std::unique_ptr<cloudsim::CloudSim> sim;
    ManualScheduler scheduler;
    ScriptedPrompter prompter;
    std::unique_ptr<DebugLog> debugLog;
    CurlHttpClient http;
    WorkerPool workers{4};
    std::unique_ptr<CloudTransport> transport;
    SessionHolder sessions;
    ConsoleViewModel view;
    FollowedExit followed;
    std::unique_ptr<Database> database;
    std::unique_ptr<CameraLibraries> libraries;
    LibrarySession::Handle vzHold, netHold, iceHold;
    std::unique_ptr<TDemoFun_Unit> netUnit;
    LaneDevices devices;
    LaneControl control;
    std::vector<ConsoleLane> lanes;
    std::unique_ptr<GateControl> gates;
    std::unique_ptr<PlateRoad> road;
    int inoutTimerStarts = 0;
    int orderTimeStarts = 0;
    std::vector<GatePopupRequest> popups;
    std::vector<HallPopupRequest> hallPopups;
    std::vector<LookAlikeRequest> lookAlikes;
    int reloads = 0;
    std::string today = "2024-03-09 07:05:02";
};

template <typename T> T RoadFixture::run(Task<T> task) {
    TaskScope scope;
    std::optional<T> result;
    auto store = [](Task<T> inner, std::optional<T>& out) -> Task<void> {
        out.emplace(co_await std::move(inner));
    };
    scope.spawn(scheduler, store(std::move(task), result));
    EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    return result.value_or(T{});
}

} // namespace corvel::test
