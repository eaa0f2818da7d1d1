// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/lane_control.h"
#include "app/link_health.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/strand.h"
#include "app/task.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "console/devices/lane_devices.h"
#include "console/forms/settings_centre.h"
#include "console/shell/console_lanes.h"
#include "console/shell/console_view.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

class CameraLibraries;
class BoothStore;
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

/// What the lane-control thread made of one barrier command.
struct GateDecision {
    /// The library took the command and its OP_LOG row has been written.
    bool done = false;
    /// For the operator, in order.
    std::vector<std::string> messages;
    /// The command goes to the cloud instead, with this body; row is written once the cloud took it.
    std::optional<std::string> cloudBody;
    /// The cloud command's place among the lane's cloud commands, in the order they were decided.
    std::uint64_t cloudTicket = 0;
    OpLogRow row;
    int lane = 0;
};

/// Barrier and lane board commands of the booth console: GateCommand, SendLaneBytes,
/// ShowLaneMessage, ShowPaidExit and the lane buttons. Called on the engine thread, except
/// keyCommand(); every library call runs on its lane's lane-control thread in the order asked, so
/// a camera that hangs holds up only its own lane. The operator log row of a barrier command is
/// written afterwards by a writer thread of its own (its own database connection), never on a
/// lane's thread. A barrier command is decided on the lane's thread too (the lane's device from
/// LaneDevices under its lock, its record, and what the engine has published of the rest), so a
/// key press needs nothing of the engine to reach the barrier; a lane's cloud barrier requests
/// leave in the order they were decided there. Failures are shown to the operator through the
/// Prompter; the awaited results say whether the command took effect.
class GateControl {
public:
    struct Ports {
        /// The engine: told of a key's command once the lane-control thread has carried it out.
        Scheduler& scheduler;
        Prompter& prompter;
        CloudTransport& transport;
        SessionHolder& sessions;
        LaneControl& control;
        LaneDevices& devices;
        CameraLibraries& libraries;
        TDemoFun_Unit& netUnit;
        /// Its published state gives the lane's plate and name for the operator log (read on the
        /// lane-control thread); ShowPaidExit writes it.
        ConsoleViewModel& view;
    };
    struct Settings {
        /// Where the lane-control thread opens its own connection for OP_LOG rows.
        std::filesystem::path programFolder;
        std::string cloudApiBase;
        std::string systemCodePage = "GBK";
        /// The settings centre's switches as the engine last published them. Called on the
        /// lane-control thread: it must not touch engine-only state.
        std::function<bool(ConsoleSwitch)> switches;
        /// The operator on duty (the login screen's account box) as the engine last published it.
        /// Called on the lane-control thread, like switches.
        std::function<std::string()> worker;
        /// A barrier the operator opened by hand (F1..F8, the lane buttons) took the command; the
        /// engine thread, with the command's operator-log row.
        std::function<void(const OpLogRow& row)> openedByHand = {};
        /// The booth's database, which the OP_LOG rows follow to its file while the server is
        /// away; null: a connection of programFolder's own.
        std::shared_ptr<BoothStore> store = {};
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
    /// A lane button pressed from an engine task: GateCommand, then "操作成功!" when it took.
    Task<void> gateClick(int lane, int action);
    /// F1..F8 and the gate and close buttons from the screen: the command to run on the lane's
    /// lane-control thread (and only there). It decides on the lane and carries the command out at
    /// once, then tells the engine, which shows the failures, sends a command that has to go to the
    /// cloud and, when announce is set (the buttons), "操作成功!" once it took. After this object
    /// has gone the engine is told nothing.
    std::function<void(int lane, int action, bool announce)> keyCommand();
    /// Sends hex text to the lane's board through its camera's serial channel. False when nothing
    /// was sent or the library refused the bytes (shown to the operator).
    Task<bool> SendLaneBytes(int lane, std::string hexText);
    /// Composes and sends what the board shows and says, by the lane's board kind: "fk" two
    /// frames, "fko" five, any other one. The numbers go to the frame builders unchanged.
    Task<void> ShowLaneMessage(int lane, std::vector<std::string> lines, std::string spoken, int first,
                               int second);
    /// An exit paid online: opens the barrier, greets on the board and marks the fee labels.
    Task<void> ShowPaidExit(std::string plate, int lane);

    /// Told what each barrier call and board write made of the lane's camera and board: "" when
    /// the library took it, else what failed. Engine thread.
    using LinkSeen = std::function<void(LinkId link, const std::string& error)>;
    void setLinkSeen(LinkSeen seen) { m_linkSeen = std::move(seen); }

    /// The lane's record; all members empty for a lane the console does not have.
    const LaneItem& record(int lane) const;

    /// The lane-control threads' side; see the .cpp.
    struct ControlSide;

private:
    Task<bool> finish(GateDecision decision);
    Task<void> finishKey(GateDecision decision, bool announce);
    /// Writes the row on the operator-log writer and waits for it; a failure is shown.
    Task<void> logOperation(OpLogRow row);
    /// Sends a barrier command to the cloud behind the lane's earlier ones (by their tickets).
    Task<bool> cloudGate(int lane, std::uint64_t ticket, std::string body, OpLogRow row);
    Task<void> sendInTurn(std::string body, OpLogRow row, std::function<void(bool)> done);
    Task<bool> sendCloudGate(std::string body, OpLogRow row);
    std::vector<std::string> framesFor(int lane, const std::vector<std::string>& lines,
                                       const std::string& spoken, int first, int second) const;

    void seen(LinkId link, const std::vector<std::string>& messages, bool done);

    Ports m_ports;
    Settings m_settings;
    LinkSeen m_linkSeen;
    std::shared_ptr<ControlSide> m_side;
    /// Engine thread: gone with this object, so a key's report that arrives later is dropped.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    /// Engine thread: each lane's cloud barrier requests (index 0: of no lane), one after the other
    /// in ticket order.
    struct CloudGates {
        std::unique_ptr<Strand> strand; ///< made at first use
        std::uint64_t next = 0;         ///< the ticket to send next
        std::map<std::uint64_t, std::function<void()>> waiting;
    };
    std::array<CloudGates, kLaneAreas + 1> m_cloudGates;
    /// The OP_LOG rows, one at a time on a thread of their own.
    std::shared_ptr<WorkerPool> m_logWriter = std::make_shared<WorkerPool>(1);
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

/// Appends one OP_LOG row with bound values. Throws with the database's text on failure.
void LogOperation(Database& database, const OpLogRow& row);

} // namespace corvel
