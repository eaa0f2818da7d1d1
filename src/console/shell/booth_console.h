// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/lane_control.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/strand.h"
#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "cloud/lane_list.h"
#include "cloud/session.h"
#include "console/devices/lane_devices.h"
#include "console/forms/inout_record_form.h"
#include "console/forms/look_alike_form.h"
#include "console/forms/shift_report_form.h"
#include "console/forms/unreported_form.h"
#include "console/shell/console_shell.h"
#include "console/shell/console_timer.h"
#include "devices/lane_event_router.h"
#include "devices/lane_handover.h"
#include "devices/lane_video_router.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvel {

class ConsoleLoginPort;
class Database;

/// The booth console's views: the console window's, its satellite windows' and the records
/// window's.
struct BoothConsoleViews : ConsoleViews {
    InoutRecordViewModel records;
    UnreportedViewModel unreported;
    LookAlikeViewModel lookAlike;
    ShiftReportViewModel shiftReport;
};

/// The networked booth console as one object: its window's logic (ConsoleShell with the settings
/// centre, operator log and account list), the records window, the lanes' device slots, the routes
/// of video frames and plate events from the libraries' threads, the lane-control thread, the
/// lanes' strands and the window's three timers. The program makes one and connects its windows to
/// views() and to the calls below.
///
/// Threads: construct on any thread; everything else on the engine unless it says otherwise.
/// Destroy on the engine or after the engine has stopped, and after FormClose().
///
/// Slots left for the parts built elsewhere (connect them before FormCreate()):
/// - setDevicePass: the pass over every lane's camera that Timer1 runs when it is due;
/// - setGateCommand: the barrier call, run on its lane's lane-control thread (may come later: a key
///   with none connected does nothing);
/// - setArrival: what happens to a plate the moment it is handed over, on the library's thread,
///   before its lane takes it up (the passage's record is written there);
/// - setPlateRoad: what one plate event of a lane does, run on that lane's strand;
/// - setCommandPort: the window's commands this object does not carry out itself;
/// - InoutTimer() / OrderTime(): handlers of the payment follow-up.
/// A slot left empty does nothing when reached: the console shows and serves what it has.
class BoothConsole {
public:
    /// What the command port hears at a shift change, before the console hides.
    static constexpr const char* kShiftHandover = "shiftReport.handover";

    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        CloudTransport& transport;
        SessionHolder& sessions;
        ConsoleLoginPort& login;
        /// The login screen's connection (settings centre, operator log, account list, records).
        Database& sharedDatabase;
        WallClock clock = systemWallClock();
        std::function<void(const std::string&)> log = {};
    };
    using Settings = ConsoleShell::Settings;

    /// A pass over every lane's camera. Engine thread.
    using DevicePass = std::function<void()>;
    /// The barrier command of a lane (action 0 opens, 1 closes); announce: say "操作成功!" once it
    /// took (the buttons do, F1..F8 do not). The lane's lane-control thread.
    using GateCommand = std::function<void(int lane, int action, bool announce)>;
    /// What one plate event does; one lane's events run one at a time in arrival order. Engine.
    using PlateRoad = std::function<Task<void>(LaneHandover)>;
    /// A plate handed over, before its lane's strand queues it. Library threads.
    using Arrival = std::function<void(LaneHandover&)>;
    /// A command of the window by its control's name ("feeok", "N14", ...). Engine thread.
    using CommandPort = std::function<void(const std::string& control)>;

    BoothConsole(Ports ports, Folders folders, Settings settings, ConsoleScreen screen);
    ~BoothConsole();
    BoothConsole(const BoothConsole&) = delete;
    BoothConsole& operator=(const BoothConsole&) = delete;

    void setDevicePass(DevicePass pass) { m_devicePass = std::move(pass); }
    /// Any thread.
    void setGateCommand(GateCommand command);
    void setPlateRoad(PlateRoad road) { m_plateRoad = std::move(road); }
    /// Set before FormCreate() and kept: the libraries' threads read it without a lock.
    void setArrival(Arrival arrival) { m_arrival = std::move(arrival); }
    void setCommandPort(CommandPort port) { m_commandPort = std::move(port); }
    /// Runs at the end of FormCreate(), once the lanes are known.
    void setCreated(std::function<void()> created) { m_created = std::move(created); }

    /// Creation: the window's logic, the lanes' device slots from its lanes, the plate routes of
    /// lanes 1..8 and Timer1 (running from now on).
    void FormCreate(std::shared_ptr<const LaneList> laneList);
    /// Shows the window (and loads the user information when it was hidden).
    void show() { m_shell.show(); }
    /// A click on a control of the console window or its menu, by the control's name; also
    /// console_texts::kFullScreenRefusedReport from the window.
    void runCommand(const std::string& control);
    /// The gate buttons: hands the barrier command straight to the lane's lane-control thread,
    /// behind the commands asked before it. Any thread; never waits.
    void gateKey(int lane, int action);
    /// F1..F8: opens the lane's barrier the same way, without a word on success; a press while the
    /// lane's last key press still waits for its turn (a camera that hangs) adds nothing.
    void barrierKey(int lane);
    /// The window closes: timers stop, no plate event is taken any more and the lane-control
    /// thread ends after the command under way.
    void FormClose();
    /// No plate is taken any more and the lanes' queued and running events are cancelled: nothing
    /// resumes inside the road after this. Engine thread.
    void stopLanes();

    BoothConsoleViews& views() { return m_views; }
    ConsoleShell& shell() { return m_shell; }
    InoutRecordForm& records() { return m_records; }
    LaneDevices& laneDevices() { return m_laneDevices; }
    /// Hand the video calls of the libraries window(lane) of this router.
    LaneVideoRouter& videoRouter() { return m_videoRouter; }
    /// Plate callbacks deliver here by lane number.
    LaneEventRouter& eventRouter() { return m_eventRouter; }
    LaneControl& laneControl() { return m_laneControl; }
    ConsoleTimer& Timer1() { return m_timer1; }
    ConsoleTimer& InoutTimer() { return m_inoutTimer; }
    ConsoleTimer& OrderTime() { return m_orderTime; }

private:
    void Timer1Timer();

    Ports m_ports;
    BoothConsoleViews m_views;
    // The routers first: they outlive every registration and every library play made against them.
    LaneVideoRouter& m_videoRouter = boothVideoRouter();
    LaneEventRouter m_eventRouter;
    LaneDevices m_laneDevices;
    ConsoleShell m_shell;
    InoutRecordForm m_records;
    DevicePass m_devicePass;
    PlateRoad m_plateRoad;
    Arrival m_arrival;
    CommandPort m_commandPort;
    std::function<void()> m_created;
    std::mutex m_gateMutex;
    std::shared_ptr<const GateCommand> m_gateCommand;
    ConsoleTimer m_timer1;
    ConsoleTimer m_inoutTimer;
    ConsoleTimer m_orderTime;
    std::vector<std::unique_ptr<Strand>> m_strands;
    /// Dropped before the strands: no event arrives for a strand that is gone.
    std::vector<LaneEventRouter::Registration> m_plateRoutes;
    LaneControl m_laneControl;
};

} // namespace corvel
