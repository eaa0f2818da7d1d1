// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "console/console_lanes.h"
#include "console/console_view.h"
#include "console/lane_control.h"
#include "console/lane_devices.h"
#include "console/settings_centre.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvel {

class CameraLibraries;
class Database;
class TDemoFun_Unit;

/// One OP_LOG row as a barrier command leaves it.
struct OpLogRow {
    std::string ip;
    std::string sn;
    std::string plate;
    std::string lane;
    std::string worker;
    std::string op;
};

/// Barrier and lane board commands of the booth console: GateCommand, SendLaneBytes,
/// ShowLaneMessage, ShowPaidExit and the lane buttons. Called on the engine thread; every library
/// call runs on the lane-control thread in the order asked, and the operator log row of a barrier
/// command is written there on that thread's own database connection. Failures are shown to the
/// operator through the Prompter; the awaited results say whether the command took effect.
class GateControl {
public:
    struct Ports {
        Prompter& prompter;
        CloudTransport& transport;
        SessionHolder& sessions;
        LaneControl& control;
        LaneDevices& devices;
        CameraLibraries& libraries;
        TDemoFun_Unit& netUnit;
        /// Read for the lane's plate and name when the operator log is written; written by
        /// ShowPaidExit.
        ConsoleViewModel& view;
    };
    struct Settings {
        /// Where the lane-control thread opens its own connection for OP_LOG rows.
        std::filesystem::path programFolder;
        std::string cloudApiBase;
        std::string systemCodePage = "GBK";
        /// The settings centre's switches as their boxes show them now.
        std::function<bool(ConsoleSwitch)> switches;
        /// The operator on duty (the login screen's account box).
        std::function<std::string()> worker;
    };

    /// lanes: the console's lanes (lane n at index n - 1), whose records give sn, model code and
    /// board kind. CameraLibraries and the NetSDK wrapper must outlive the lane-control thread.
    GateControl(Ports ports, Settings settings, std::vector<ConsoleLane> lanes);
    ~GateControl();
    GateControl(const GateControl&) = delete;
    GateControl& operator=(const GateControl&) = delete;

    /// Opens (action 0) or closes (1) the lane's barrier. True when the library or the cloud took
    /// the command; then one OP_LOG row ("开闸" or "关闸") has been written. A failure has been
    /// shown. A lane without a node in the device list does nothing and gives false.
    Task<bool> GateCommand(int lane, int action);
    /// The gate and close buttons and the keys F1..F8: GateCommand, then "操作成功!" when it took.
    Task<void> gateClick(int lane, int action);
    /// Sends hex text to the lane's board through its camera's serial channel. False when nothing
    /// was sent or the library refused the bytes (shown to the operator).
    Task<bool> SendLaneBytes(int lane, std::string hexText);
    /// Composes and sends what the board shows and says, by the lane's board kind: "fk" two
    /// frames, "fko" five, any other one. The numbers go to the frame builders unchanged.
    Task<void> ShowLaneMessage(int lane, std::vector<std::string> lines, std::string spoken, int first,
                               int second);
    /// An exit paid online: opens the barrier, greets on the board and marks the fee labels.
    Task<void> ShowPaidExit(std::string plate, int lane);

    /// The lane's record; all members empty for a lane the console does not have.
    const LaneItem& record(int lane) const;

    /// The lane-control thread's side (its database connection and serial buffer); see the .cpp.
    struct ControlSide;

private:
    Task<bool> cloudGate(std::string body, OpLogRow row);
    std::vector<std::string> framesFor(int lane, const std::vector<std::string>& lines,
                                       const std::string& spoken, int first, int second) const;

    Ports m_ports;
    Settings m_settings;
    std::vector<ConsoleLane> m_lanes;
    std::shared_ptr<ControlSide> m_side;
};

/// Appends one OP_LOG row with bound values. Throws with the database's text on failure.
void LogOperation(Database& database, const OpLogRow& row);

} // namespace corvel
