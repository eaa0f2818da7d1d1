// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/engine_loop.h"
#include "app/folders.h"
#include "app/picture_cleaner.h"
#include "app/program_settings.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "devices/camera_libraries.h"
#include "devices/tdemofun_unit.h"
#include "login/login_screen.h"
#include "platform/secret_protection.h"
#include "tool/config_tool.h"
#include "tool/tool_status.h"
#include "ui/booth/console_windows.h"
#include "ui/common/qt_prompter.h"
#include "ui/login/tlogin_form.h"
#include "ui/offline/offline_console_host.h"
#include "ui/tool/direction_chooser.h"
#include "ui/tool/tsetting_form.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class QApplication;

namespace corvel {

/// Everything the program is started with.
struct ApplicationOptions {
    Folders folders;
    ProgramSettings settings;
    /// Problems met reading settings.ini, shown in the tool's status.
    std::vector<std::string> settingsWarnings;
    /// Answers the tool's lane direction question in place of the screen (null: the screen asks).
    /// Outlives the program.
    LaneDirectionChooser* directionChooser = nullptr;
    /// Hears every message the tool shows, as it goes to the screen (empty: nobody). Any thread.
    std::function<void(const std::string&)> toolMessageListener;
    /// The process's standard output for the transport's console lines (nullptr: none).
    std::ostream* console = nullptr;
    /// Where the per-user secret key lives.
    std::filesystem::path secretKeyFile;
    /// Where the single-instance lock lives.
    std::filesystem::path lockDir;
};

/// The program: every object of it, made in start-up order and taken down in the reverse order by
/// shutdown(). Screen thread. The Qt application must exist first and outlive it.
class Application {
public:
    explicit Application(ApplicationOptions options);
    /// shutdown(), if not done yet.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// Creates the windows in order (the tool first, so it is the main window; the login screen
    /// hidden), starts their preparation on the engine and shows the tool.
    void start();
    /// Ends everything within about bound: boxes and choosers answer "closed", the tool closes on
    /// the engine, the engine stops, requests still hanging are abandoned. Returns false when
    /// something had to be abandoned (a hanging network call, a tool that did not close in time).
    bool shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

    TsettingForm& toolWindow() { return *m_toolWindow; }
    TLoginForm& loginWindow() { return *m_loginWindow; }
    EngineLoop& engine() { return m_engine; }
    const ProgramSettings& settings() const { return m_options.settings; }
    ConfigTool& tool() { return *m_tool; }
    LoginScreen& login() { return *m_login; }
    BoxQueue& boxes() { return m_boxes; }
    /// The consoles a login opens (the booth console and its windows once a console login made them).
    ConsoleWindows& consoles() { return *m_consoles; }
    /// The cloud session of the last login and its lanes.
    SessionHolder& sessions() { return m_sessions; }
    /// The offline console the offline account opens.
    OfflineConsoleHost& offline() { return *m_offline; }

private:
    /// Writes the start-up report to the console: version, folders, settings, missing libraries.
    void reportStart();

    class Termination;
    class HeardPrompter;

    ApplicationOptions m_options;
    BoxQueue m_boxes;
    QtPrompter m_errorPrompter{m_boxes};
    EngineLoop m_engine;
    /// Network workers: more than the lanes, so one lane's hanging request never queues another's.
    WorkerPool m_workers{12};
    DebugLog m_debugLog;
    CurlHttpClient m_http;
    SessionHolder m_sessions;
    /// Removes the oldest pictures when the disk runs short; its own low-priority thread.
    DiskFreeSpace m_diskSpace;
    std::unique_ptr<PictureCleaner> m_pictureCleaner;
    /// The camera libraries and NetSDK's wrapper outlive every window: the tool and the consoles
    /// each hold the sessions of the libraries they use.
    std::unique_ptr<CameraLibraries> m_libraries;
    std::unique_ptr<TDemoFun_Unit> m_netUnit;
    std::unique_ptr<Termination> m_termination;
    std::unique_ptr<SecretProtector> m_secrets;

    // The configuration tool.
    ToolViewModel m_toolView;
    std::unique_ptr<TsettingForm> m_toolWindow;
    std::unique_ptr<QtPrompter> m_toolPrompter;
    std::unique_ptr<HeardPrompter> m_toolHeard;
    std::unique_ptr<CloudTransport> m_toolTransport;
    std::unique_ptr<QtDirectionChooser> m_screenChooser;
    std::unique_ptr<ToolStatus> m_status;
    std::unique_ptr<ConfigTool> m_tool;
    std::unique_ptr<QObject> m_toolCloseWatch;

    // The login screen and the consoles it opens.
    ViewModel<LoginView> m_loginView;
    std::unique_ptr<TLoginForm> m_loginWindow;
    std::unique_ptr<QtPrompter> m_loginPrompter;
    std::unique_ptr<CloudTransport> m_loginTransport;
    std::unique_ptr<ConsoleWindows> m_consoles;
    std::unique_ptr<LoginScreen> m_login;
    std::unique_ptr<OfflineConsoleHost> m_offline;

    bool m_started = false;
    bool m_shutDown = false;
};

} // namespace corvel
