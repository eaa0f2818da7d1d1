// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/offline/offline_console_host.h"

#include "ui/common/screen_post.h"
#include "ui/offline/tmonthcard_form.h"
#include "ui/offline/tnhall_form.h"

#include <QWidget>

namespace corvel {

// Runs the offline console across two threads: the logic works on the engine thread, the window on
// the screen thread. open() builds the console and the picture view, then posts showWindow(),
// which builds TNHallForm once and wires its callbacks to engine posts or to work done on the
// screen side. Console calls that return a Task go through spawn() into m_tasks, so the destructor
// can cancel them; plain calls are posted directly. The window uses m_view, m_links, the console's
// video router and the picture view, so it has to be destroyed before them.
OfflineConsoleHost::OfflineConsoleHost(Parts parts, OfflineConsole::Settings settings,
                                       PictureView::Settings pictureSettings)
    : m_parts(std::move(parts)), m_settings(std::move(settings)),
      // Boxes of the console sit on no window in particular: the console is the only one open.
      m_prompter(std::make_unique<QtPrompter>(m_parts.boxes)), m_pictureSettings(std::move(pictureSettings)) {
}

OfflineConsoleHost::~OfflineConsoleHost() {
    // The order matters. The window goes first because it is bound to objects released below, then
    // the tasks because they run on the console, then the console, and last the lane control that
    // the console was given. A window that was never made is null here, and deleting null does
    // nothing.
    delete m_window.data();
    m_tasks.cancelAll();
    m_pictures.reset();
    m_console.reset();
    m_laneControl.stop();
}

void OfflineConsoleHost::open() {
    // An existing console is kept, so a second call only brings its window back.
    if (!m_console) {
        // Fetched again on each attempt, so a retry after a failed creation uses the connection
        // and account of that moment.
        m_loginDatabase = m_parts.loginDatabase ? m_parts.loginDatabase() : nullptr;
        OfflineConsole::Settings settings = m_settings;
        settings.workerId = m_parts.account ? m_parts.account() : "";
        m_console = std::make_unique<OfflineConsole>(m_view,
                                                     OfflineConsole::Ports{
                                                         .scheduler = m_parts.engine,
                                                         .prompter = *m_prompter,
                                                         .workers = m_parts.workers,
                                                         .laneControl = m_laneControl,
                                                         .libraries = m_parts.libraries,
                                                         .links = &m_links,
                                                     },
                                                     settings);
        m_pictures = std::make_unique<PictureView>(
            PictureView::Ports{m_parts.engine, m_parts.transport, m_parts.sessions, *m_prompter},
            m_pictureSettings);
        try {
            m_console->FormCreate();
        } catch (...) {
            // A console whose creation failed (its database would not open) is not kept: the
            // next offline login tries again from the start.
            m_console.reset();
            // Rethrowing also skips the post below, so no window is built without a console.
            throw;
        }
    }
    postToScreen(m_parts.loginWindow, [this] { showWindow(); });
}

// Runs make on the engine thread, because the call that creates the Task already touches the
// console. The lambdas passed in are plain functions that return a member's Task, not coroutines
// themselves, so no coroutine is left reading the captures of a destroyed lambda.
void OfflineConsoleHost::spawn(std::function<Task<void>(OfflineConsole&)> make) {
    m_parts.engine.post([this, make] {
        if (m_console) {
            m_tasks.spawn(m_parts.engine, make(*m_console));
        }
    });
}

// Reads m_console without a check: open() posts this only after the creation succeeded.
void OfflineConsoleHost::showWindow() {
    if (!m_window) {
        m_window = new TNHallForm(
            m_view, m_console->video(),
            TNHallActions{
                .openAll = [this] { spawn([](OfflineConsole& c) { return c.openAllbtClick(); }); },
                .openGate =
                    [this](int lane) { spawn([lane](OfflineConsole& c) { return c.OpenLaneGate(lane); }); },
                .search = [this] { spawn([](OfflineConsole& c) { return c.Button6Click(); }); },
                .monthCards = [this] { m_parts.engine.post([this] { m_console->Panel4Click(); }); },
                .panelClicked =
                    [this](int lane) { m_parts.engine.post([this, lane] { m_console->panelClick(lane); }); },
                .recordDoubleClicked =
                    [this](int row) {
                        m_parts.engine.post([this, row] { m_console->recordDoubleClick(row); });
                    },
                .close = [this] { spawn([](OfflineConsole& c) { return c.FormClose(); }); },
                .openMonthCards = [this] { openMonthCards(); },
                .closed = [this] { m_parts.terminate(); },
                .pictureFailed = [this](const std::string& text) { m_prompter->error(text); },
                .pictureView = &m_pictures->view(),
                .pictureActions =
                    PictureViewActions{
                        .plateEdited =
                            [this](const std::string& text) {
                                m_parts.engine.post([this, text] { m_pictures->plateEdited(text); });
                            },
                        .command = [this](const std::string& control) { pictureCommand(control); },
                        .pictureUnreadable =
                            [this](const std::string& path) { m_prompter->error("图片无法打开: " + path); },
                    },
                .showPicture =
                    [this](const std::string& path) {
                        m_parts.engine.post([this, path] { m_pictures->openPicture(path); });
                    },
                .links = &m_links,
            });
        // From here on the boxes have the console window as owner; before it existed they had
        // none.
        m_prompter->setOwner(m_window);
    }
    m_window->showNormal();
    m_window->raise();
    // Showing the console hides the login screen.
    m_parts.loginWindow->hide();
}

void OfflineConsoleHost::pictureCommand(const std::string& control) {
    m_parts.engine.post([this, control] { m_pictures->command(control); });
}

void OfflineConsoleHost::openMonthCards() {
    // Null when the login screen supplied no connection; the operator then gets a message and no
    // window opens.
    Database* database = m_loginDatabase;
    if (database == nullptr) {
        m_prompter->error("数据库未打开，无法管理月卡");
        return;
    }
    openMonthCardWindow(m_parts.engine, *m_prompter, *database);
}

} // namespace corvel
