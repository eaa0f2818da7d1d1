// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/cloud_sim.h"
#include "console/forms/settings_centre.h"
#include "console/payment/payment_follow_up.h"
#include "console/shell/console_view.h"
#include "devices/sim/sim_network.h"
#include "laneio/lane_frame_decoder.h"
#include "offline/offline_view.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "support/temp_dir.h"
#include "ui/application.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvel::test {

/// One lane of the car park the program logs into, with the simulated camera behind it.
struct SiteLane {
    std::string name;     ///< laneName
    std::string ip;       ///< the camera's loopback address
    std::string family;   ///< the simulated camera's family: zs, qy, hk, hx or xlt
    std::string model;    ///< the lane's device_model
    std::string board;    ///< the lane's control_model
    int action = 0;       ///< 0 entry, 1 exit
    std::string sn;       ///< the camera's serial, the lane's sn
    std::string password; ///< the Hikvision login password ("" for the others)
};

// What a lane board shows and says, as board() reads it back; the last three lines are the
// board's standing text.
/// A "fko" board: four rows, then the phrases spoken.
std::vector<std::string> rows(const std::string& first, const std::string& says);
/// A "fk" board: the four lines at once, then the phrases spoken.
std::vector<std::string> lines(const std::string& first, const std::string& says);
/// Any other board: one frame with the lines and the first line spoken.
std::vector<std::string> screen(const std::string& first);

/// The whole program in this process: the real composition root on the offscreen platform, in a
/// program folder of its own whose settings.ini points at an in-process cloud simulator and at the
/// simulated camera libraries, with the camera site written beside it. The test drives it through
/// its windows as a person would and the simulated cameras as the cars would.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A loopback camera address of this test's own: the simulated libraries live as long as the
    /// process and keep the connections an earlier test's console left open (as a console leaves
    /// Hikvision, ice and HvDevice connections), so no two tests share a camera address.
    std::string address(int host) const;

    /// Seeds car park "10086" (account demo/123456, 5 yuan an hour after 15 free minutes) with
    /// these lanes, a monthly card for 京A12345, and 京B65432 and 京C65432 parked 65 minutes, loads the
    /// camera site and starts the program; returns once its login screen has made itself.
    void startProgram(const std::vector<SiteLane>& lanes);
    /// Shows the login screen for the console, types the account and password and presses 登录.
    void pressLogin(const std::string& account, const std::string& password);
    /// Types the account and password on the login screen that shows and presses 登录.
    void typeLogin(const std::string& account, const std::string& password);
    /// Logs in as demo and waits for the booth console with every lane's camera open.
    void openBoothConsole();
    /// Ticks a box of the settings centre, as the operator does.
    void tick(ConsoleSwitch which);
    /// Clicks a control of the booth console window by its name.
    void click(const char* control);

    /// The camera of lane n (1-based, in the order given) sees a car with this plate.
    void driveUp(int lane, const std::string& plate);
    /// Pumps the screen's events until done holds (false when the bound passed first).
    bool screenUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds bound = std::chrono::seconds(20));
    /// Waits for the message box with this text, closes it and says whether it came.
    bool closeBox(const std::string& text);
    /// The texts of the boxes shown so far that the test has not closed, closing them.
    std::vector<std::string> closeAllBoxes();

    std::vector<cloudsim::LoggedRequest> requestsTo(const std::string& path);
    /// What reached the lane's camera serial channel, decoded as lane board frames.
    std::vector<LaneFrame> boardFrames(int lane);
    /// The same as readable lines (what the board showed and said), from frame `from` on.
    std::vector<std::string> board(int lane, std::size_t from = 0);
    std::vector<camsim::BarrierEvent> barrier(int lane);
    /// The newest passages whose report has ended (written on arrival, completed by the report).
    std::vector<InOutRecord> records();
    /// No passage waits for its report any more.
    bool passagesSettled();
    std::vector<OpLogEntry> opLog();
    ConsoleView consoleView();
    PopupsView popups();
    OfflineView offlineView();
    /// The body a passage report carries: the report's own picture path goes in, as the program
    /// escapes it.
    std::string reportBody(const std::string& sn, const std::string& plate, const std::string& image);

    /// The token the cloud gave the program's login.
    std::string token();

    const SiteLane& lane(int n) const { return m_lanes.at(static_cast<std::size_t>(n - 1)); }
    Application& program() { return *m_program; }

    /// Every box the test closed, in order.
    std::vector<std::string> boxesSeen;
    /// Cameras of the site that belong to no lane yet (camera site entries), set before startProgram.
    nlohmann::json spareCameras = nlohmann::json::array();

    TempDir root;
    std::filesystem::path folder; ///< program folder and current folder in one
    std::unique_ptr<QApplication> app;
    std::unique_ptr<cloudsim::CloudSim> sim;

private:
    std::vector<SiteLane> m_lanes;
    int m_block = 0;
    std::unique_ptr<Application> m_program;
    std::unique_ptr<Database> m_database;
};

} // namespace corvel::test
