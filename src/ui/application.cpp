// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/application.h"

#include "app/version.h"
#include "cloud/lane_list.h"
#include "platform/owner_only.h"
#include "ui/common/plain_texts.h"
#include "ui/common/screen_post.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <thread>

namespace corvel {

/// Ends the program through the screen's event loop; safe to call from the engine.
class Application::Termination : public AppTermination {
public:
    // Queues the quit on the thread of the Qt application and returns at once, so the caller goes
    // on running for a while. quit() only makes the event loop return; the taking down is done by
    // Application::shutdown().
    void terminate() override {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
};

/// Passes every message on to the screen and lets the program's listener hear it too.
class Application::HeardPrompter : public Prompter {
public:
    // Keeps a reference to the screen's prompter, which must therefore live longer than this
    // object. The listener may be empty.
    HeardPrompter(Prompter& screen, std::function<void(const std::string&)> listener)
        : m_screen(screen), m_listener(std::move(listener)) {}
    // The listener hears the text first and on the calling thread, so a slow listener delays the
    // box.
    void message(const std::string& text) override {
        hear(text);
        m_screen.message(text);
    }
    // The listener takes a single string, so caption and text are joined for it: "A" and "B" are
    // heard as "A: B", while the screen still gets them apart.
    void notice(const std::string& caption, const std::string& text) override {
        hear(caption + ": " + text);
        m_screen.notice(caption, text);
    }
    void error(const std::string& text) override {
        hear(text);
        m_screen.error(text);
    }
    // Questions go to the screen only and are not heard by the listener. The answer callback is
    // moved on, since nothing here needs it afterwards.
    void ask(const Question& question, Answer answer) override { m_screen.ask(question, std::move(answer)); }

private:
    void hear(const std::string& text) {
        // Calling an empty std::function throws std::bad_function_call, and an empty listener is
        // the default in ApplicationOptions.
        if (m_listener) {
            m_listener(text);
        }
    }

    Prompter& m_screen;
    std::function<void(const std::string&)> m_listener;
};

namespace {

/// How often the free space under the picture folders is looked at: one statvfs call.
constexpr std::chrono::minutes kPictureCheckEvery{1};

/// Closing the configuration tool, the main window, ends the program whatever else is open.
class MainWindowClose : public QObject {
public:
    using QObject::QObject;

protected:
    // Only watches: the event goes on to the base class, which does not swallow it, so the window
    // still handles its own close. The quit is queued and runs after that handling. Hiding the
    // window sends no close event and so does not end the program.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Members are initialised in the order of their declaration. m_options comes first, so m_debugLog
// has to read the folder from there and not from the parameter, which has been moved from by then.
// m_errorPrompter is declared before m_engine, so it exists by the time the engine's error
// callback can run.
Application::Application(ApplicationOptions options)
    : m_options(std::move(options)),
      m_engine([this](const std::string& error) { m_errorPrompter.error(error); }),
      m_debugLog(m_options.folders.current) {
    prepareScreenPost();
    m_libraries =
        std::make_unique<CameraLibraries>(cameraLibraryFolder(m_options.settings, m_options.folders.program));
    // Built on the libraries' net part, hence after m_libraries. Being declared after it as well,
    // it is also destroyed before it.
    m_netUnit = std::make_unique<TDemoFun_Unit>(m_libraries->net());
    m_termination = std::make_unique<Termination>();
    m_secrets = std::make_unique<SecretProtector>(m_options.secretKeyFile);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        showEveryTextAsPlain(*app);
    }
}

Application::~Application() {
    // Uses the default bound of 2000 ms. After an explicit shutdown() the call returns at once.
    shutdown();
}

// Builds the windows and their logic on the screen thread but runs none of that logic here: each
// step on the tool or the login screen is posted to the engine. The order of construction follows
// the references the objects take of each other, and two circles among them are closed afterwards
// with setLoginPort() and setLoginScreen().
void Application::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    const Folders& folders = m_options.folders;
    const ProgramSettings& config = m_options.settings;
    // What an earlier version left readable to every user of the computer becomes the owner's.
    const std::filesystem::path& program = folders.program;
    const std::filesystem::path& current = folders.current;
    // The -wal and -shm files belong to the database: recent changes can sit in the first before
    // they reach the main file, so restricting vela.db alone would leave them readable. The lane
    // list is covered in both folders, since the program folder and the current folder may differ.
    removeOthersAccess({program / "vela.db", program / "vela.db-wal", program / "vela.db-shm",
                        laneListPath(program), laneListPath(current), program / "Picture", program / "Result",
                        program / "pic", current / "log"});
    // Has to come before reportStart() and before the warnings are copied for the tool, so that
    // this one appears in the console report and in the tool's status too.
    if (std::string warning = othersAccessWarning(m_options.secretKeyFile); !warning.empty()) {
        m_options.settingsWarnings.push_back(std::move(warning));
    }
    reportStart();
    m_pictureCleaner = std::make_unique<PictureCleaner>(
        std::vector<std::filesystem::path>{program / "Result", program / "Picture", program / "pic"}, program,
        PictureCleanupRules{config.pictureFreeSpaceFloorBytes, config.pictureKeepDays}, m_diskSpace);
    // The callback uses m_debugLog through this for as long as the cleaner runs, which is why
    // shutdown() stops the cleaner explicitly.
    m_pictureCleaner->start(kPictureCheckEvery, [this](const std::string& line) { m_debugLog.write(line); });

    // 1. The configuration tool's window, first, so it is the main window.
    m_toolWindow = std::make_unique<TsettingForm>(m_toolView);
    m_toolCloseWatch = std::make_unique<MainWindowClose>();
    m_toolWindow->installEventFilter(m_toolCloseWatch.get());
    m_toolPrompter = std::make_unique<QtPrompter>(m_boxes, m_toolWindow.get());
    // Both the tool and its transport get this wrapper, not the QtPrompter behind it, so the
    // listener also hears what the transport reports.
    m_toolHeard = std::make_unique<HeardPrompter>(*m_toolPrompter, m_options.toolMessageListener);
    m_toolTransport =
        std::make_unique<CloudTransport>(m_http, m_workers, *m_toolHeard, m_debugLog, m_options.console);
    m_screenChooser = std::make_unique<QtDirectionChooser>();
    // The cast gives both branches of the conditional the same base type. The screen's chooser is
    // made even when the options bring their own, and the reference may then point to an object
    // this class does not own.
    LaneDirectionChooser& chooser = m_options.directionChooser
                                        ? *m_options.directionChooser
                                        : static_cast<LaneDirectionChooser&>(*m_screenChooser);
    m_status = std::make_unique<ToolStatus>(m_engine, m_toolView, folders, config, localTimeText);
    // The login port is null at first, because the login screen does not exist yet; a task posted
    // near the end of start() fills it in.
    m_tool = std::make_unique<ConfigTool>(m_toolView,
                                          ConfigTool::Ports{
                                              .scheduler = m_engine,
                                              .prompter = *m_toolHeard,
                                              .libraries = *m_libraries,
                                              .netUnit = *m_netUnit,
                                              .cloud = *m_toolTransport,
                                              .sessions = m_sessions,
                                              .chooser = chooser,
                                              .login = nullptr,
                                              .probe = std::make_shared<SystemHostProbe>(),
                                          },
                                          config, folders);
    // The handlers below outlive start(). Through these references they reach the objects
    // themselves, which are held by members; a local value or pointer captured with [&] would be
    // gone once start() returns.
    ConfigTool& tool = *m_tool;
    EngineLoop& engine = m_engine;
    // The handlers run on the screen thread and only post, so the tool's state is touched on the
    // engine. Arguments are captured by value in the inner lambda because the references handed in
    // end with the click, before the task runs.
    m_toolWindow->setActions({
        .startSearch =
            [&](bool advanced) { engine.post([&tool, advanced] { tool.btnStartSearchDevClick(advanced); }); },
        .manualAdd =
            [&](const std::string& text) { engine.post([&tool, text] { tool.Button4Click(text); }); },
        .deviceClicked = [&](int row) { engine.post([&tool, row] { tool.DeviceListClick(row); }); },
        .servalueEdited =
            [&](const std::string& text) { engine.post([&tool, text] { tool.servalueEdited(text); }); },
        .nodeEdited = [&](const std::string& text) { engine.post([&tool, text] { tool.nodeEdited(text); }); },
        .command =
            [&](const std::string& control) { engine.post([&tool, control] { tool.runCommand(control); }); },
        .netCfgConfirm =
            [&](std::uint32_t word1, std::uint32_t word2, const std::string& ip, const std::string& gateway,
                const std::string& mask) {
                engine.post([&tool, word1, word2, ip, gateway, mask] {
                    tool.commands().netCfgConfirm(word1, word2, ip, gateway, mask);
                });
            },
        .oncekeyup = [&] { engine.post([&tool] { tool.oncekeyupClick(); }); },
    });
    ToolStatus& status = *m_status;
    // Copied here on the screen thread, so the task carries its own list and does not read
    // m_options from the engine.
    const std::vector<std::string> warnings = m_options.settingsWarnings;
    engine.post([&status, &tool, warnings] {
        status.start();
        for (const auto& warning : warnings) {
            status.addStatus(warning);
        }
        tool.FormCreate();
    });

    // 2. The login screen, hidden.
    m_loginWindow = std::make_unique<TLoginForm>(m_loginView, LoginFormActions{});
    m_loginPrompter = std::make_unique<QtPrompter>(m_boxes, m_loginWindow.get());
    m_loginTransport =
        std::make_unique<CloudTransport>(m_http, m_workers, *m_loginPrompter, m_debugLog, m_options.console);
    Termination& termination = *m_termination;
    // Made before the login screen, which takes it as a port. It needs the login screen in turn,
    // so that half is handed over later with setLoginScreen(). The login window passed first is
    // the object through which its work is posted to the screen thread.
    m_consoles = std::make_unique<ConsoleWindows>(
        m_loginWindow.get(),
        ConsoleWindows::Ports{
            .engine = m_engine,
            .boxes = m_boxes,
            .http = m_http,
            .workers = m_workers,
            .debugLog = m_debugLog,
            .console = m_options.console,
            .sessions = m_sessions,
            .termination = termination,
            .libraries = *m_libraries,
        },
        folders, BoothConsole::Settings{config.cloudAccountBase, config.systemCodePage},
        BoothLogic::Settings{
            .programFolder = folders.program,
            .cloudApiBase = config.cloudApiBase,
            .cloudWebBase = config.cloudWebBase,
            .deviceEncryptionKey = config.deviceEncryptionKey,
            .vzLoginPassword = config.vzLoginPassword,
            .systemCodePage = config.systemCodePage,
        });
    DebugLog& debugLog = m_debugLog;
    m_login = std::make_unique<LoginScreen>(
        m_loginView,
        LoginScreen::Ports{
            .scheduler = m_engine,
            .prompter = *m_loginPrompter,
            .transport = *m_loginTransport,
            .sessions = m_sessions,
            .consoles = *m_consoles,
            .termination = termination,
            .secrets = *m_secrets,
            .log = [&debugLog](const std::string& line) { debugLog.write(line); },
        },
        folders,
        LoginScreen::Settings{
            .cloudAccountBase = config.cloudAccountBase,
            .cloudApiBase = config.cloudApiBase,
            .offlineAccountName = config.offlineAccountName,
            .offlineAccessCode = config.offlineAccessCode,
            .systemCodePage = config.systemCodePage,
        },
        m_options.lockDir);
    LoginScreen& login = *m_login;
    // Must happen before a login can open a console: without it ConsoleWindows has neither the
    // shared database nor the link to the login screen, and build() refuses to start.
    m_consoles->setLoginScreen(login, m_loginView);
    TsettingForm* toolWindow = m_toolWindow.get();
    m_consoles->setCameraTool(
        [&engine, &tool, toolWindow](const std::string& token) {
            // The token goes to the tool through the engine, while the window is brought up
            // directly, since this runs on the screen thread. The window may therefore appear a
            // moment before the token is set.
            engine.post([&tool, token] { tool.setToken(token); });
            toolWindow->showNormal();
            toolWindow->raise();
        },
        // Hidden, not closed: closing the tool's window ends the program before the goodbye box.
        [toolWindow] { toolWindow->hide(); });
    // The database and the account are passed as functions, not values: the login screen's
    // FormCreate() has not even been posted yet, so both must be looked up when the offline
    // console asks for them.
    m_offline = std::make_unique<OfflineConsoleHost>(
        OfflineConsoleHost::Parts{
            .engine = m_engine,
            .boxes = m_boxes,
            .workers = m_workers,
            .libraries = *m_libraries,
            .loginWindow = m_loginWindow.get(),
            .loginDatabase = [&login] { return login.database(); },
            .account = [this] { return m_loginView.current().account; },
            .terminate = [&termination] { termination.terminate(); },
            .transport = *m_loginTransport,
            .sessions = m_sessions,
        },
        OfflineConsole::Settings{
            .programFolder = folders.program,
            .currentFolder = folders.current,
            .deviceEncryptionKey = config.deviceEncryptionKey,
            .vzLoginPassword = config.vzLoginPassword,
            .systemCodePage = config.systemCodePage,
        },
        PictureView::Settings{config.cloudApiBase, config.systemCodePage});
    OfflineConsoleHost& offline = *m_offline;
    m_consoles->setOfflineOpener([&offline] { offline.open(); });
    // The window was made with empty actions because the login screen it acts on did not exist.
    // The close button quits directly, without the engine, so it works even while the engine is
    // busy.
    m_loginWindow->setActions({
        .accountEdited =
            [&](const std::string& text) { engine.post([&login, text] { login.accountEdited(text); }); },
        .passwordEdited =
            [&](const std::string& text) { engine.post([&login, text] { login.passwordEdited(text); }); },
        .isnonetworkToggled =
            [&](bool checked) { engine.post([&login, checked] { login.isnonetworkToggled(checked); }); },
        .loginClicked = [&] { engine.post([&login] { login.Panel2Click(); }); },
        .closeClicked = [] { QCoreApplication::quit(); },
    });
    engine.post([&login] { login.FormCreate(); });
    // Posted instead of called, because the tool reads its login port on the engine and earlier
    // tasks may already be running there.
    engine.post([&tool, &login] { tool.setLoginPort(&login); });
    // Naming the window as the receiver ties the connection to its life, so the lambda cannot be
    // called after the window is gone.
    QObject::connect(m_toolWindow.get(), &TsettingForm::consoleLoginRequested, m_toolWindow.get(),
                     [&] { engine.post([&login] { login.showForConsole(); }); });

    // 3. The tool visible; the caller runs the event loop.
    m_toolWindow->show();
}

// Writes nothing when no console stream was given. It needs m_libraries, which the constructor has
// made, for the folder and the list of load problems.
void Application::reportStart() {
    if (!m_options.console) {
        return;
    }
    // What a maintainer reads first in the journal of a booth that does not work: which program,
    // which folder and settings it found, and which camera libraries it could not load.
    std::ostream& out = *m_options.console;
    const std::filesystem::path settingsFile = programSettingsFile(m_options.folders.program);
    out << "corvel-tools " << programVersion() << '\n'
        << "程序目录: " << m_options.folders.program.string() << '\n'
        << "设置文件: " << settingsFile.string()
        << (std::filesystem::exists(settingsFile) ? "" : " (不存在, 使用默认设置)") << '\n';
    for (const auto& warning : m_options.settingsWarnings) {
        out << warning << '\n';
    }
    out << "云平台接口地址: " << m_options.settings.cloudApiBase << '\n'
        << "相机库目录: " << m_libraries->folder().string() << '\n';
    for (const auto& problem : m_libraries->problems()) {
        out << "相机库未能加载: " << problem << '\n';
    }
    // Pushes the report out now, so it can be read even if a later step of the start hangs or
    // crashes.
    out.flush();
}

// Takes things down in stages that share one time bound: boxes, tool and consoles on the engine,
// the engine itself, the picture cleaner, the workers, then the console windows. A repeated call
// returns true whatever the first one returned, so a caller that cares has to keep the first
// result.
bool Application::shutdown(std::chrono::milliseconds bound) {
    if (m_shutDown) {
        return true;
    }
    m_shutDown = true;
    QElapsedTimer clock;
    clock.start();
    // Questions waiting for a screen that is going away are answered "closed" at once.
    m_boxes.close();
    if (m_screenChooser) {
        m_screenChooser->close();
    }
    bool whole = true;
    // The tool exists only after start(). Without it no closing task is posted and the stage
    // counts as done.
    if (m_tool) {
        // The tool closes on the engine: its searches stop and it lets go of its libraries. The
        // screen's queue keeps moving meanwhile, so nothing the engine hands the screen can hang it.
        auto closed = std::make_shared<std::atomic<bool>>(false);
        ConfigTool& tool = *m_tool;
        ConsoleWindows* consoles = m_consoles.get();
        // The flag is shared, not a local captured by reference: if the wait below gives up, the
        // task may still run later and must find the flag alive. The tool closes before the
        // consoles, and the flag is set last, so true means both are closed.
        m_engine.post([&tool, consoles, closed] {
            tool.FormClose();
            if (consoles) {
                consoles->closeOnEngine();
            }
            *closed = true;
        });
        while (!*closed && clock.elapsed() < bound.count()) {
            // Returns at once when no event is waiting, so the short sleep after it keeps the loop
            // from taking a whole processor core while the engine works.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!*closed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        // Read again after the loop, so a task that finished just as the time ran out still counts
        // as closed.
        whole = *closed;
    }
    // The engine's tasks reach into everything below: stop it before they go. A task that is
    // stuck inside a camera library call keeps the engine thread; give up on it then.
    if (whole) {
        m_engine.stop();
    }
    // Done even when the engine had to be given up, since the cleaner does not depend on it.
    if (m_pictureCleaner) {
        m_pictureCleaner->stop();
    }
    // What the earlier stages left of the bound: 2000 ms with 1500 used leaves the workers 500.
    // With 1950 used, or more than the whole bound, the next line raises the rest to 100, so the
    // total can run slightly past the bound.
    const auto left = bound - std::chrono::milliseconds(clock.elapsed());
    // stop() stands on the left of && on purpose: the other way round, a false whole would skip
    // the call and leave the workers running.
    whole = m_workers.stop(std::max(left, std::chrono::milliseconds(100))) && whole;
    // The console's windows go before the console itself, and both after the engine: no task of it
    // runs any more.
    if (m_consoles && whole) {
        m_consoles->destroy();
    }
    return whole;
}

} // namespace corvel
