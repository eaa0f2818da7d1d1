// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_shell.h"

#include "app/flag_file.h"
#include "console/shell/console_login.h"
#include "console/shell/user_info.h"
#include "store/connection_state.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/wal_checkpoints.h"

#include <exception>

namespace corvel {

// Runs the console window by editing a shared view and publishing it; handlers change the view
// through edit() and then call publish(). FormCreate() comes first: it fills the lanes, opens the
// console's own database and creates the settings centre, operator log and account list. Those
// three work on the login screen's connection, so they do not depend on m_database. show() spawns
// LoadUserInfo() in m_tasks, and its reply ends up in m_userInfo.
ConsoleShell::ConsoleShell(ConsoleViews& views, Ports ports, Folders folders, Settings settings,
                           ConsoleScreen screen)
    : m_views(views), m_ports(std::move(ports)), m_folders(std::move(folders)),
      m_settings(std::move(settings)), m_screen(screen),
      m_settingCentre(views.settingCentre, m_ports.sharedDatabase, m_ports.prompter),
      m_opLog(views.opLog, m_ports.sharedDatabase, m_ports.prompter),
      m_accountList(views.accountList,
                    {m_ports.scheduler, m_ports.prompter, m_ports.sharedDatabase, m_ports.login}) {}

// Defined here because the header only forward-declares Database and WalCheckpoints, and
// unique_ptr needs the complete types to delete them. Members go in reverse order, so the
// checkpoints end before the database they refer to.
ConsoleShell::~ConsoleShell() = default;

void ConsoleShell::FormCreate(std::shared_ptr<const LaneList> laneList) {
    try {
        CreationInput input;
        input.flagText = FlagFile(m_folders.current, m_ports.log).read();
        input.cameraAddresses = readDeviceListFile(m_folders.current);
        input.laneList = laneList.get();
        input.now = m_ports.clock();
        input.screen = m_screen;
        m_lanes = prepareConsoleView(m_views.console.edit(), input);
        m_views.console.publish();

        // Without its database the console still has to serve the lanes, so a failure here is
        // shown and the rest of the creation goes on.
        try {
            m_database = std::make_unique<Database>(m_folders.program);
            // The passages are written on this connection: no car waits for a checkpoint.
            m_checkpoints =
                std::make_unique<WalCheckpoints>(*m_database, m_ports.scheduler, m_checkpointWorker,
                                                 m_folders.program, Database::kDefaultBusyTimeout);
            // If this read throws, m_database stays set and a later call can try again; if opening
            // threw, it stays null and later calls return at once.
            showNewestRecords();
        } catch (const std::exception& e) {
            m_ports.prompter.error(e.what());
        }

        m_settingCentre.FormCreate();
        m_opLog.FormCreate();
        m_accountList.FormCreate();
    } catch (const std::exception& e) {
        m_ports.prompter.error(e.what());
    }
    // Reached after a failure too, so whatever creation put into the view still gets published.
    m_views.console.publish();
}

void ConsoleShell::show() {
    auto& v = m_views.console.edit();
    // Read before visible is set, or the load would never start. After minBtClick() a show() loads
    // again; a second show() only raises showRevision.
    const bool wasHidden = !v.visible;
    v.visible = true;
    ++v.showRevision;
    m_views.console.publish();
    if (wasHidden) {
        m_tasks.spawn(m_ports.scheduler, LoadUserInfo());
    }
}

Task<void> ConsoleShell::LoadUserInfo() {
    UserInfoPorts ports{m_ports.transport, m_ports.sessions, m_ports.login, m_settingCentre, m_views.console};
    UserInfoSettings settings{m_settings.cloudAccountBase, m_settings.systemCodePage, m_folders.current,
                              m_screen.height, m_ports.log};
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    Task<std::optional<nlohmann::json>> loading = corvel::LoadUserInfo(std::move(ports), std::move(settings));
    auto reply = co_await std::move(loading);
    // Without a reply the previous user information is kept.
    if (reply) {
        m_userInfo = std::move(*reply);
    }
}

void ConsoleShell::minBtClick() {
    m_views.console.edit().visible = false;
    m_views.console.publish();
}

void ConsoleShell::tab1Click() {
    auto& v = m_views.console.edit();
    v.feetabVisible = true;
    v.tab1Colour = kNavy;
    v.tab2Colour = kTabBlue;
    m_views.console.publish();
}

void ConsoleShell::tab2Click() {
    auto& v = m_views.console.edit();
    v.feetabVisible = false;
    v.tab2Colour = kNavy;
    v.tab1Colour = kTabBlue;
    m_views.console.publish();
}

void ConsoleShell::FormResize(int width) {
    m_views.console.edit().topBar = placeTopBar(width);
    m_views.console.publish();
}

bool ConsoleShell::Timer1Timer() {
    m_views.console.edit().time = clockText(m_ports.clock());
    m_views.console.publish();
    // The clock is published first; the caller gets the schedule's answer and has to run the
    // device pass itself.
    return m_deviceOpen.tick();
}

void ConsoleShell::showNewestRecords() {
    if (!m_database) {
        return;
    }
    // The query finishes before the view is touched, so if it throws the grid keeps its old rows.
    auto rows = std::make_shared<std::vector<InOutRecord>>(
        withReopen(*m_database, [this] { return InOutRecordRepository(*m_database).newestPage(); }));
    m_views.console.edit().DBGrid1 = std::move(rows);
    m_views.console.publish();
}

} // namespace corvel
