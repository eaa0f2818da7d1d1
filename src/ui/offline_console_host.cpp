// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/offline_console_host.h"

#include "offline/month_card_form.h"
#include "ui/tmonthcard_form.h"
#include "ui/tnhall_form.h"

#include <QWidget>

namespace corvel {

namespace {

/// One monthly-card window's logic. Held by the window's actions and by the engine work they
/// post, so it lives until the window and the last of that work are gone.
struct MonthCardSession {
    // The view is declared ahead of the form because members are constructed in declaration order
    // and the form is handed the view. Swapping them would pass on a view that does not exist yet.
    // The prompter and the database come in by reference, so sharing the session does not keep
    // them alive.
    MonthCardSession(Prompter& prompter, Database& database) : form(view, prompter, database) {}
    ViewModel<MonthCardView> view;
    MonthCardForm form;
};

} // namespace

// Makes only the prompter. The console waits for open(), and the window for the showWindow() that
// open() queues.
OfflineConsoleHost::OfflineConsoleHost(Parts parts, OfflineConsole::Settings settings)
    : m_parts(std::move(parts)), m_settings(std::move(settings)),
      // Boxes of the console sit on no window in particular: the console is the only one open.
      m_prompter(std::make_unique<QtPrompter>(m_parts.boxes)) {}

// The order matters. The window goes first, because it was built on m_view and the console's video
// router. The tasks are cancelled before the console is reset, since each was started with a
// reference to it. The lane control stops last, as the console was given it as a port.
OfflineConsoleHost::~OfflineConsoleHost() {
    delete m_window.data();
    m_tasks.cancelAll();
    m_console.reset();
    m_laneControl.stop();
}

void OfflineConsoleHost::open() {
    // The console is built once and kept, so a later open() goes straight to showing the window.
    // The login database and the worker's account are therefore read when the console is built,
    // not at each call.
    if (!m_console) {
        m_loginDatabase = m_parts.loginDatabase ? m_parts.loginDatabase() : nullptr;
        // A copy, so the worker's id goes to this console without changing the host's own
        // settings.
        OfflineConsole::Settings settings = m_settings;
        settings.workerId = m_parts.account ? m_parts.account() : "";
        m_console = std::make_unique<OfflineConsole>(m_view,
                                                     OfflineConsole::Ports{
                                                         .scheduler = m_parts.engine,
                                                         .prompter = *m_prompter,
                                                         .workers = m_parts.workers,
                                                         .laneControl = m_laneControl,
                                                         .libraries = m_parts.libraries,
                                                     },
                                                     settings);
        try {
            m_console->FormCreate();
        } catch (...) {
            // A console whose creation failed (its database would not open) is not kept: the
            // next offline login tries again from the start.
            m_console.reset();
            throw;
        }
    }
    // Queued to the login window's thread, where the widgets have to be made and shown. When
    // FormCreate() throws, this is not reached and the login window stays up.
    QMetaObject::invokeMethod(
        m_parts.loginWindow, [this] { showWindow(); }, Qt::QueuedConnection);
}

// Runs a console operation that returns a task. The console is looked up when the posted work
// runs, not at the click, so a click that arrives with no console is dropped. The task is kept in
// m_tasks so that the destructor can cancel it.
void OfflineConsoleHost::spawn(std::function<Task<void>(OfflineConsole&)> make) {
    m_parts.engine.post([this, make] {
        if (m_console) {
            m_tasks.spawn(m_parts.engine, make(*m_console));
        }
    });
}

// Builds the window at the first call and only brings it back at later ones. The window's actions
// move the work off the screen thread: those whose console method returns a task go through
// spawn(), and the plain calls are posted to the engine directly.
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
            });
        // The prompter is older than the window, so it can learn of it only now.
        m_prompter->setOwner(m_window);
    }
    // showNormal() also restores a window that was minimized, which a plain show() would not do.
    m_window->showNormal();
    m_window->raise();
    // Showing the console hides the login screen.
    m_parts.loginWindow->hide();
}

// Opens a new monthly-card window with its own session at each call, so several can be open side
// by side. It uses the database pointer that open() stored, which the host does not own and which
// is null when the login supplied none.
void OfflineConsoleHost::openMonthCards() {
    Database* database = m_loginDatabase;
    if (database == nullptr) {
        m_prompter->error("数据库未打开，无法管理月卡");
        return;
    }
    auto session = std::make_shared<MonthCardSession>(*m_prompter, *database);
    Scheduler* engine = &m_parts.engine;
    // Wraps work on the form so that it runs on the engine. Both this lambda and each posted job
    // hold the session, so a job still queued when the window closes finds its form alive.
    auto post = [engine, session](std::function<void(MonthCardForm&)> work) {
        engine->post([session, work] { work(session->form); });
    };
    auto* window = new TmonthcardForm(
        session->view,
        MonthCardActions{
            .command =
                [post](int n) {
                    post([n](MonthCardForm& form) {
                        // Commands 1 to 5 map to the panels of the same number. Any other number,
                        // not only 6, runs Panel6Click().
                        switch (n) {
                        case 1:
                            form.Panel1Click();
                            break;
                        case 2:
                            form.Panel2Click();
                            break;
                        case 3:
                            form.Panel3Click();
                            break;
                        case 4:
                            form.Panel4Click();
                            break;
                        case 5:
                            form.Panel5Click();
                            break;
                        default:
                            form.Panel6Click();
                            break;
                        }
                    });
                },
            .cellEdited =
                [post](int row, int column, const std::string& text) {
                    // Copies the row, column and text, because the text reference may be gone by
                    // the time the engine runs this.
                    post([=](MonthCardForm& form) { form.cellEdited(row, column, text); });
                },
            .currentRowChanged =
                [post](int row) { post([row](MonthCardForm& form) { form.currentRowChanged(row); }); },
            .boxesEdited =
                [post](const MonthCardBoxes& boxes) {
                    post([boxes](MonthCardForm& form) { form.boxesEdited(boxes); });
                },
            .plateInputEdited =
                [post](const std::string& text) {
                    post([text](MonthCardForm& form) { form.plateInputEdited(text); });
                },
            .plateInputClicked = [post] { post([](MonthCardForm& form) { form.plateInputClicked(); }); },
        });
    // The host keeps no pointer to this window. Closing it deletes it, and with it the copies of
    // the session its actions hold.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Posted before the window is shown, so it is handed to the engine ahead of anything the
    // operator does in the window.
    post([](MonthCardForm& form) { form.FormShow(); });
    window->show();
}

} // namespace corvel
