// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/lane_list.h"
#include "cloud/session.h"
#include "console/devices/device_open_schedule.h"
#include "console/forms/account_list_form.h"
#include "console/forms/op_log_form.h"
#include "console/forms/settings_centre.h"
#include "console/shell/console_clock.h"
#include "console/shell/console_creation.h"
#include "console/shell/console_view.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvel {

class ConsoleLoginPort;
class Database;
class WalCheckpoints;

/// The view models of the console window and of the satellite windows made with it.
struct ConsoleViews {
    ConsoleViewModel console;
    SettingCentreViewModel settingCentre;
    OpLogViewModel opLog;
    AccountListViewModel accountList;
};

/// The booth console window's own logic (TqymhallForm apart from its lanes' devices and events):
/// creation, what happens when it is shown, its tabs, hiding and restoring, resizing and the
/// clock; it also owns the settings centre, the operator log and the account list. The window
/// renders ConsoleViews and forwards the operator's actions here. Engine thread only.
class ConsoleShell {
public:
    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        CloudTransport& transport;
        SessionHolder& sessions;
        ConsoleLoginPort& login;
        /// The login screen's connection, which the settings centre, the operator log and the
        /// account list share.
        Database& sharedDatabase;
        WallClock clock = systemWallClock();
        /// Receives one line when the flag file cannot be read.
        std::function<void(const std::string&)> log = {};
    };
    struct Settings {
        std::string cloudAccountBase;
        std::string systemCodePage = "GBK";
    };

    ConsoleShell(ConsoleViews& views, Ports ports, Folders folders, Settings settings, ConsoleScreen screen);
    ~ConsoleShell();
    ConsoleShell(const ConsoleShell&) = delete;
    ConsoleShell& operator=(const ConsoleShell&) = delete;

    /// Creation: flags, clock, lanes from the device list and laneList (null: none), the console's
    /// own database connection and the newest 500 passages, the layout, and the settings centre,
    /// operator log and account list. A database error is shown in the standard error box; the
    /// console is made all the same, with an empty record grid.
    void FormCreate(std::shared_ptr<const LaneList> laneList);

    /// Shows the window. Each time it becomes visible it runs LoadUserInfo (a task).
    void show();
    /// The show event's work (see user_info.h); the reply is kept as userInfo().
    Task<void> LoadUserInfo();
    /// "一" (minBt): hides the window.
    void minBtClick();
    /// The restore request: shows the window again.
    void restore() { show(); }
    void tab1Click();
    void tab2Click();
    /// The window's new width.
    void FormResize(int width);
    /// Timer1: the clock label, then whether a pass over every lane's device is to run now.
    bool Timer1Timer();
    /// Reloads the newest 500 passages into the record grid (nothing without a connection). Throws
    /// with the database's text when the statement fails.
    void showNewestRecords();

    /// The lanes as creation found them (lane n at index n - 1).
    const std::vector<ConsoleLane>& lanes() const { return m_lanes; }
    /// The screen the console fills.
    const ConsoleScreen& screen() const { return m_screen; }
    /// The console's own database connection; null when it could not be opened.
    Database* database() const { return m_database.get(); }
    /// The last user-information reply; null before one came.
    const nlohmann::json& userInfo() const { return m_userInfo; }
    DeviceOpenSchedule& deviceOpenSchedule() { return m_deviceOpen; }
    SettingsCentre& settingCentre() { return m_settingCentre; }
    OpLogForm& opLog() { return m_opLog; }
    AccountListForm& accountList() { return m_accountList; }
    /// Tasks of the console not yet ended (tests wait for 0).
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    ConsoleViews& m_views;
    Ports m_ports;
    Folders m_folders;
    Settings m_settings;
    ConsoleScreen m_screen;
    std::vector<ConsoleLane> m_lanes;
    std::unique_ptr<Database> m_database;
    /// The checkpoints of m_database's write-ahead log, on a thread of their own.
    WorkerPool m_checkpointWorker{1};
    std::unique_ptr<WalCheckpoints> m_checkpoints;
    nlohmann::json m_userInfo;
    DeviceOpenSchedule m_deviceOpen;
    SettingsCentre m_settingCentre;
    OpLogForm m_opLog;
    AccountListForm m_accountList;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
