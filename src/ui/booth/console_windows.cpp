// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/console_windows.h"

#include "console/shell/console_texts.h"
#include "login/login_screen.h"
#include "ui/booth/gate_keys.h"
#include "ui/booth/payment_popups.h"
#include "ui/booth/taccountlist_form.h"
#include "ui/booth/tai_form.h"
#include "ui/booth/timageshow_form2.h"
#include "ui/booth/tinout_record_form.h"
#include "ui/booth/tlook_alike_form.h"
#include "ui/booth/toplog_form.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tsetting_center_form.h"
#include "ui/booth/tshift_report_form.h"
#include "ui/booth/tunreported_form.h"
#include "ui/booth/tweb_form.h"
#include "ui/common/form_parts.h"
#include "ui/common/screen_post.h"
#include "ui/common/timageshow_form.h"
#include "ui/offline/tmonthcard_form.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <atomic>

namespace corvel {

/// The console's boxes before its window exists go nowhere; from then on they sit on the window.
/// The target is set on the screen thread before the console's first engine task is posted.
class ConsoleWindows::LatePrompter : public Prompter {
public:
    // Null detaches the prompter again. build() sets the window's prompter here, and destroy()
    // clears it before that prompter is deleted.
    void setTarget(Prompter* target) { m_target = target; }
    void message(const std::string& text) override {
        // The pointer is read once into a local, so the test and the call see the same value even
        // if setTarget() runs in between. Without a target the text is dropped.
        if (Prompter* target = m_target) {
            target->message(text);
        }
    }
    void notice(const std::string& caption, const std::string& text) override {
        if (Prompter* target = m_target) {
            target->notice(caption, text);
        }
    }
    void error(const std::string& text) override {
        if (Prompter* target = m_target) {
            target->error(text);
        }
    }
    void ask(const Question& question, Answer answer) override {
        if (Prompter* target = m_target) {
            target->ask(question, std::move(answer));
        } else {
            // Without a window the question is still answered, so the asker is not left waiting.
            // The number is one past the last button counted from 0: with two buttons, 0 and 1
            // name a button and 2 names none.
            answer(question.buttons.size());
        }
    }

private:
    // Atomic because it is set on the screen thread and read on whichever thread shows a message.
    std::atomic<Prompter*> m_target{nullptr};
};

// Only stores what it is given. The console, its logic and its windows are made later by build(),
// after a console login. The LatePrompter exists from the start, because the transport and the
// logic are handed a prompter before there is a window.
ConsoleWindows::ConsoleWindows(QObject* screen, Ports ports, Folders folders, BoothConsole::Settings settings,
                               BoothLogic::Settings logicSettings)
    : m_screen(screen), m_ports(ports), m_folders(folders), m_settings(std::move(settings)),
      m_logicSettings(std::move(logicSettings)), m_prompter(std::make_unique<LatePrompter>()) {}

ConsoleWindows::~ConsoleWindows() {
    // Harmless after an explicit destroy(): the pointers are empty by then, and resetting them
    // again does nothing.
    destroy();
}

// Has to be called before the first console login: openBoothConsole() takes the database from
// m_login, and build() returns early without m_link.
void ConsoleWindows::setLoginScreen(LoginScreen& login, const ViewModel<LoginView>& view) {
    m_login = &login;
    m_link = std::make_unique<LoginScreenLink>(login, view);
}

// Marks the console as open, then lets build() do the rest on the screen thread, since windows may
// be made only there. The mark is set under the lock before the build is posted, so a second login
// arriving during the build cannot start another one.
void ConsoleWindows::openBoothConsole(const BoothConsoleStart& start) {
    {
        const std::lock_guard lock(m_mutex);
        // There is only one booth console: a second console login shows it again.
        if (m_boothOpen) {
            // Still null while the first build is under way. Nothing needs showing then, because
            // the last task of build() shows the console itself.
            if (m_ready) {
                m_ready->show();
            }
            return;
        }
        m_boothOpen = true;
        // A start without a session leaves the id empty.
        m_boothParkinglotId = start.session ? start.session->id() : "";
    }
    // Looked up here on the caller's thread and passed along, so build() does not have to ask the
    // login screen from the screen thread.
    Database* shared = m_login ? m_login->database() : nullptr;
    // start is captured by value: the reference ends with this call, while build() runs later.
    postToScreen(m_screen.data(), [this, start, shared] { build(start, shared); });
}

// Does nothing until build() has published the console in m_ready, and nothing after destroy() has
// cleared it.
void ConsoleWindows::showBoothConsoleAgain() {
    const std::lock_guard lock(m_mutex);
    if (m_ready) {
        m_ready->show();
    }
}

// Returns a copy made under the lock, so the caller's string does not change when a login writes
// the member.
std::string ConsoleWindows::boothConsoleParkinglotId() const {
    const std::lock_guard lock(m_mutex);
    return m_boothParkinglotId;
}

// Without an opener set, the request is ignored.
void ConsoleWindows::openOfflineConsole() {
    if (m_openOffline) {
        m_openOffline();
    }
}

// Runs on the screen thread and builds from the inside out: transport, console, logic, window, the
// window's prompter, the smaller windows, the popups. Each takes references to earlier ones, so
// the order is fixed, and destroy() has to undo it from the other end. The console's first own
// tasks are posted last, when everything they may touch exists.
void ConsoleWindows::build(BoothConsoleStart start, Database* sharedDatabase) {
    if (!sharedDatabase || !m_link) {
        // The login screen opens the shared database before anyone can log in; without it the
        // console has nowhere to keep its settings and logs.
        m_ports.engine.reportError("The local database is not open: the booth console cannot start.");
        return;
    }
    // The size stays at 1366 by 768 only when Qt reports no primary screen; otherwise the real
    // size of that screen replaces it.
    ConsoleScreen screen{1366, 768};
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screen = {primary->geometry().width(), primary->geometry().height()};
    }
    // Gets the LatePrompter, as the console and the logic do, because no window exists at this
    // point. Once the target is set, their messages reach the window without any of them being
    // changed.
    m_transport = std::make_unique<CloudTransport>(m_ports.http, m_ports.workers, *m_prompter,
                                                   m_ports.debugLog, m_ports.console);
    DebugLog& debugLog = m_ports.debugLog;
    // The ports hold references to the transport, the link and the database, so all three must
    // outlive the console.
    m_booth = std::make_unique<BoothConsole>(
        BoothConsole::Ports{
            .scheduler = m_ports.engine,
            .prompter = *m_prompter,
            .transport = *m_transport,
            .sessions = m_ports.sessions,
            .login = *m_link,
            .sharedDatabase = *sharedDatabase,
            .clock = systemWallClock(),
            .log = [&debugLog](const std::string& line) { debugLog.write(line); },
        },
        m_folders, m_settings, screen);
    BoothConsole& console = *m_booth;
    // Works on the console built just above, so it is made after it and released before it.
    m_logic = std::make_unique<BoothLogic>(console,
                                           BoothLogic::Ports{
                                               .scheduler = m_ports.engine,
                                               .prompter = *m_prompter,
                                               .transport = *m_transport,
                                               .sessions = m_ports.sessions,
                                               .login = *m_link,
                                               .workers = m_ports.workers,
                                               .libraries = m_ports.libraries,
                                               .debugLog = m_ports.debugLog,
                                           },
                                           m_logicSettings);
    // An optional hook that gets the finished console before its window exists and before
    // FormCreate() is posted, so whatever it attaches is in place for the console's first step.
    if (m_connect) {
        m_connect(console);
    }

    EngineLoop& engine = m_ports.engine;
    // Commands and resizing are posted to the engine with their values copied. The gate and
    // barrier keys instead call the console directly on the thread that raises them, so they do
    // not wait behind engine tasks, and gateKey() and barrierKey() must cope with being called
    // outside the engine.
    m_window = std::make_unique<TqymhallForm>(
        console.views().console, console.videoRouter(),
        ConsoleFormActions{
            .command =
                [&engine, &console](const std::string& control) {
                    engine.post([&console, control] { console.runCommand(control); });
                },
            .gate = [&console](int lane, int action) { console.gateKey(lane, action); },
            .barrierKey = [&console](int lane) { console.barrierKey(lane); },
            .resized =
                [&engine, &console](int width) {
                    engine.post([&console, width] { console.shell().FormResize(width); });
                },
            .event = [this](const ConsoleEvent& event) { consoleEvent(event); },
        });
    m_window->setLinkStrip(m_logic->linkStrip());
    m_windowPrompter = std::make_unique<QtPrompter>(m_ports.boxes, m_window.get());
    // Must come before the key messages below, which go through the LatePrompter and would be
    // dropped without a target.
    m_prompter->setTarget(m_windowPrompter.get());
    // The two cases exclude each other. The notice about focus is given once in the life of this
    // object, since the flag is not cleared when a console is built again.
    if (m_window->gateKeys().mode() == GateKeys::Mode::Refused) {
        m_prompter->message(console_texts::kHookFailed);
    } else if (m_window->gateKeys().mode() == GateKeys::Mode::Shortcuts && !m_toldKeysNeedFocus) {
        // Without a display to grab them from, the keys reach us only while we have the focus:
        // the attendant must know before reaching for F1 over another program.
        m_toldKeysNeedFocus = true;
        m_prompter->message(console_texts::kGateKeysNeedFocus);
    }
    // Needs m_logic as well as the console, because several of the smaller windows show views that
    // the logic owns.
    makeSatellites(console);
    BoothLogic& logic = *m_logic;
    m_popups =
        std::make_unique<PaymentPopups>(logic.popups(),
                                        PopupActions{
                                            .cashRelease =
                                                [&engine, &logic](int formname) {
                                                    engine.post([&logic, formname] {
                                                        // Asked for inside the task, not at the click,
                                                        // because payments() may be null and may change
                                                        // until the engine gets there. A null result drops
                                                        // the click. The other popup actions follow the same
                                                        // pattern.
                                                        if (PaymentFollowUp* payments = logic.payments()) {
                                                            payments->cashRelease(formname);
                                                        }
                                                    });
                                                },
                                            .freeRelease =
                                                [&engine, &logic](int formname) {
                                                    engine.post([&logic, formname] {
                                                        if (PaymentFollowUp* payments = logic.payments()) {
                                                            payments->freeRelease(formname);
                                                        }
                                                    });
                                                },
                                            .close =
                                                [&engine, &logic](int formname) {
                                                    engine.post([&logic, formname] {
                                                        if (PaymentFollowUp* payments = logic.payments()) {
                                                            payments->closePopup(formname);
                                                        }
                                                    });
                                                },
                                            .hallRelease =
                                                [&engine, &logic] {
                                                    // Takes no window number, unlike the three actions
                                                    // above.
                                                    engine.post([&logic] {
                                                        if (PaymentFollowUp* payments = logic.payments()) {
                                                            payments->hallRelease();
                                                        }
                                                    });
                                                },
                                        },
                                        m_window.get());
    {
        const std::lock_guard lock(m_mutex);
        // Published last and under the lock: other threads take a set m_ready as leave to use the
        // console, so it must not appear while parts are still being made.
        m_ready = &console;
    }
    auto laneList = start.laneList;
    // FormCreate() comes before show() within one task, so no other engine task can run between
    // them. The lane list is captured by value because start ends with build().
    engine.post([&console, laneList] {
        console.FormCreate(laneList);
        console.show();
    });
}

// Makes the windows around the main one. Each is bound to a view of the console or its logic,
// which the engine fills, and sends its clicks back as engine tasks. All of them hold references
// into m_booth or m_logic, so destroy() removes them before either.
void ConsoleWindows::makeSatellites(BoothConsole& console) {
    EngineLoop& engine = m_ports.engine;
    // Turns a step on the console into a click handler. A click on the next-page button of the
    // records, for example, runs the returned lambda on the screen thread, which posts a task, and
    // the engine then calls records().Panel2Click(). The step is copied into both lambdas, since
    // onEngine itself ends with makeSatellites().
    const auto onEngine = [&engine, &console](auto step) {
        return [&engine, &console, step] { engine.post([&console, step] { step(console); }); };
    };
    m_settingCentre = std::make_unique<TsettingCenterForm>(
        console.views().settingCentre,
        SettingCentreFormActions{
            .toggled =
                [&engine, &console](ConsoleSwitch which, bool checked) {
                    engine.post([&console, which, checked] {
                        console.shell().settingCentre().toggled(which, checked);
                    });
                },
            .confirm = onEngine([](BoothConsole& c) { c.shell().settingCentre().Panel1Click(); }),
        });
    m_opLog = std::make_unique<TOPlogForm>(
        console.views().opLog,
        OpLogFormActions{
            .previousPage = onEngine([](BoothConsole& c) { c.shell().opLog().Panel1Click(); }),
            .nextPage = onEngine([](BoothConsole& c) { c.shell().opLog().Panel2Click(); }),
        });
    m_records = std::make_unique<TInoutRecordForm>(
        console.views().records,
        InoutRecordFormActions{
            .previousPage = onEngine([](BoothConsole& c) { c.records().Panel1Click(); }),
            .nextPage = onEngine([](BoothConsole& c) { c.records().Panel2Click(); }),
            .query = onEngine([](BoothConsole& c) { c.records().Panel3Click(); }),
            .plateEdited =
                [&engine, &console](const std::string& text) {
                    engine.post([&console, text] { console.records().plateInputEdited(text); });
                },
            .plateClicked = onEngine([](BoothConsole& c) { c.records().plateInputClick(); }),
            .rowDoubleClicked =
                [&engine, &console](std::size_t row) {
                    // The row number is the one at the moment of the double click; the engine may
                    // have other work queued before it looks the row up.
                    engine.post([&console, row] { console.records().DBGrid1DblClick(row); });
                },
            .showPicture =
                [&engine, logic = m_logic.get()](const std::string& photo) {
                    // Takes the raw pointer from m_logic by an init-capture, so the handler does
                    // not capture this. The pointer holds until destroy() resets m_logic, by which
                    // time the window that owns the handler is gone.
                    engine.post([logic, photo] { logic->pictureView().openPicture(photo); });
                },
        });
    // Comes from the logic although its view belongs to the console, so this window depends on
    // both.
    UnreportedForm& unreported = m_logic->unreported();
    m_unreported = std::make_unique<TunreportedForm>(
        console.views().unreported,
        UnreportedFormActions{
            .dismiss =
                [&engine, &unreported](long long recordId) {
                    engine.post([&unreported, recordId] { unreported.dismiss(recordId); });
                },
        });
    BoothLogic* logic = m_logic.get();
    m_lookAlike = std::make_unique<TlookAlikeForm>(
        console.views().lookAlike,
        LookAlikeActions{
            .choose =
                [&engine, logic](std::size_t index) {
                    // lookAlike() is called inside the task, so the logic is entered on the engine
                    // and not on the screen thread.
                    engine.post([logic, index] { logic->lookAlike().choose(index); });
                },
            .close = [&engine, logic] { engine.post([logic] { logic->lookAlike().close(); }); },
        });
    m_shiftReport = std::make_unique<TshiftReportForm>(console.views().shiftReport);
    // The writer is set in a task of its own, posted before the FormCreate() task at the end of
    // build(). The window just made has no actions and only shows its view.
    engine.post([logic] { logic->shiftReport().setPdfWriter(writeShiftReportPdf); });
    AssistantBar& bar = m_logic->assistantBar();
    m_assistantBar = std::make_unique<TAIForm>(
        bar.view(),
        AssistantBarActions{
            .command =
                [&engine, &bar](const std::string& control) {
                    engine.post([&bar, control] {
                        // Any control other than "Panel2" is treated as the third panel, so a new
                        // button on the bar needs its own case here.
                        if (control == "Panel2") {
                            bar.Panel2Click();
                        } else {
                            bar.Panel3Click();
                        }
                    });
                },
            .pressed = [&engine, &bar](
                           ScreenPoint cursor) { engine.post([&bar, cursor] { bar.mousePressed(cursor); }); },
            .moved = [&engine,
                      &bar](ScreenPoint cursor) { engine.post([&bar, cursor] { bar.mouseMoved(cursor); }); },
            .released = [&engine, &bar] { engine.post([&bar] { bar.mouseReleased(); }); },
        });
    VideoViews& videos = m_logic->videoViews();
    // The number travels by value with each action and tells the logic which of the open video
    // views is meant.
    m_videoWindows = std::make_unique<VideoViewWindows>(
        videos.view(),
        VideoViewActions{
            .openGate = [&engine, &videos](
                            int number) { engine.post([&videos, number] { videos.Panel3Click(number); }); },
            .closed = [&engine,
                       &videos](int number) { engine.post([&videos, number] { videos.closeView(number); }); },
        });
    PictureView& pictures = m_logic->pictureView();
    m_picture = std::make_unique<TimageshowForm>(
        pictures.view(), PictureViewActions{
                             .plateEdited =
                                 [&engine, &pictures](const std::string& text) {
                                     engine.post([&pictures, text] { pictures.plateEdited(text); });
                                 },
                             .command =
                                 [&engine, &pictures](const std::string& control) {
                                     engine.post([&pictures, control] { pictures.command(control); });
                                 },
                         });
    m_accountList =
        std::make_unique<TaccountlistForm>(console.views().accountList, [&engine, &console](std::size_t row) {
            // Only the row number is sent; what it stands for is decided by the console's own
            // account list on the engine.
            engine.post([&console, row] { console.shell().accountList().rowClicked(row); });
        });
}

// Takes the events that need the screen instead of the engine, such as opening or closing windows.
// An event holds exactly one kind, so one branch at most runs, and a kind without a branch is
// ignored. Only the assistant bar's position goes back to the engine.
void ConsoleWindows::consoleEvent(const ConsoleEvent& event) {
    EngineLoop& engine = m_ports.engine;
    BoothLogic* logic = m_logic.get();
    if (const auto* bar = std::get_if<ShowAssistantBar>(&event)) {
        const ScreenPoint at{bar->left, bar->top};
        // Carries a copy of the point, because the event is a reference that may be gone when the
        // task runs.
        engine.post([logic, at] { logic->assistantBar().place(at); });
    } else if (const auto* tool = std::get_if<ShowCameraTool>(&event)) {
        // The function is handed in by Application, which passes the token to the configuration
        // tool and brings its window up. Without it the event does nothing.
        if (m_showCameraTool) {
            m_showCameraTool(tool->token);
        }
    } else if (std::holds_alternative<LeaveProgram>(event)) {
        leave();
    } else if (const auto* page = std::get_if<OpenWebPage>(&event)) {
        openWebPage(*page);
    } else if (const auto* browser = std::get_if<OpenInBrowser>(&event)) {
        QDesktopServices::openUrl(QUrl(q(browser->url)));
    } else if (std::holds_alternative<OpenLocalMonthCards>(event)) {
        // A null database means no window is opened, without a message.
        if (Database* database = m_login ? m_login->database() : nullptr) {
            openMonthCardWindow(m_ports.engine, *m_windowPrompter, *database);
        }
    }
}

void ConsoleWindows::openWebPage(const OpenWebPage& page) {
    // Pages closed by the user delete themselves and leave an empty QPointer behind; clearing
    // those here keeps the list from growing with every page opened.
    std::erase_if(m_webPages, [](const QPointer<TwebForm>& window) { return window.isNull(); });
    auto* window = new TwebForm;
    // Lets Qt delete the window when it is closed, which is why the list holds a QPointer that
    // turns null and not an owning pointer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setUrl(page.url);
    if (page.assistant) {
        // Placed before show(), so the page does not appear in one spot and then jump to another.
        window->placeAsAssistant(*page.assistant);
    }
    m_webPages.emplace_back(window);
    window->show();
}

// Closes the windows around the console and the console's main window last. Nothing is deleted
// here apart from web pages, which delete themselves; the other objects stay until destroy(),
// because engine tasks may still use them.
void ConsoleWindows::leave() {
    const auto closeWindow = [](QWidget* window) {
        // Accepts null, since leave() does not require that the windows have been made.
        if (window) {
            window->close();
        }
    };
    closeWindow(m_settingCentre.get());
    if (m_closeCameraTool) {
        m_closeCameraTool();
    }
    closeWindow(m_assistantBar.get());
    // Walks a separate list of plain pointers, so changes to m_webPages while pages are closing do
    // not disturb the loop.
    for (TwebForm* page : webPageWindows()) {
        page->close();
    }
    closeWindow(m_opLog.get());
    closeWindow(m_unreported.get());
    closeWindow(m_lookAlike.get());
    closeWindow(m_shiftReport.get());
    closeWindow(m_picture.get());
    if (m_popups) {
        m_popups->hallWindow().close();
    }
    if (m_videoWindows) {
        m_videoWindows->closeAll();
    }
    closeWindow(m_window.get());
}

// Leaves out pages that are already deleted. The pointers are meant for immediate use, as a page
// can be closed and deleted at any later event.
std::vector<TwebForm*> ConsoleWindows::webPageWindows() const {
    std::vector<TwebForm*> open;
    for (const auto& window : m_webPages) {
        if (window) {
            open.push_back(window.data());
        }
    }
    return open;
}

// Runs as an engine task during shutdown, before the engine stops. Without a finished console
// there is nothing to close.
void ConsoleWindows::closeOnEngine() {
    BoothConsole* console = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        // The lock covers only the copying of the pointer. Held during the closing below, it would
        // block any other thread asking for the console, and any call that came back into this
        // class.
        console = m_ready;
    }
    if (console) {
        if (m_logic) {
            // The logic closes first, because it works on the console and must let go while the
            // console is still open.
            m_logic->close();
        }
        console->FormClose();
    }
}

// Needs the screen thread and an engine that no longer runs tasks, since handlers and tasks hold
// bare references to what is deleted here.
void ConsoleWindows::destroy() {
    {
        const std::lock_guard lock(m_mutex);
        // Cleared before anything is deleted, so showBoothConsoleAgain() and closeOnEngine() find
        // no console from now on.
        m_ready = nullptr;
    }
    // Windows first: they unbind from the views and drop their video registrations.
    for (auto& window : m_webPages) {
        // A page that is already gone gives a null pointer, and deleting null does nothing.
        // Deleting a live page turns its QPointer null by itself.
        delete window.data();
    }
    m_webPages.clear();
    m_accountList.reset();
    m_assistantBar.reset();
    m_videoWindows.reset();
    m_picture.reset();
    m_records.reset();
    m_opLog.reset();
    m_unreported.reset();
    m_lookAlike.reset();
    m_shiftReport.reset();
    m_settingCentre.reset();
    // Detaches the LatePrompter before m_windowPrompter is deleted. A message arriving later is
    // dropped, and a question gets its no-button answer.
    m_prompter->setTarget(nullptr);
    // The popups were made with m_window as their parent argument, so they go before it.
    m_popups.reset();
    m_window.reset();
    m_windowPrompter.reset();
    // From here on build() is undone from the end: the logic refers to the console, and both use
    // the transport. m_prompter is kept, because the transport still refers to it and a repeated
    // destroy() calls it.
    m_logic.reset();
    m_booth.reset();
    m_transport.reset();
}

} // namespace corvel
