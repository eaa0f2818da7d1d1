// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/engine_loop.h"
#include "app/folders.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "console/shell/booth_console.h"
#include "console/shell/booth_logic.h"
#include "console/shell/console_login.h"
#include "login/console_launcher.h"
#include "ui/common/qt_prompter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace corvel {

class LoginScreen;
class PaymentPopups;
class TAIForm;
class TaccountlistForm;
class TimageshowForm;
class TInoutRecordForm;
class TOPlogForm;
class TunreportedForm;
class TlookAlikeForm;
class TshiftReportForm;
class TqymhallForm;
class TsettingCenterForm;
class TwebForm;
class VideoViewWindows;

/// The consoles a login opens: the networked booth console (its logic in a BoothConsole, its
/// windows TqymhallForm and the satellites made hidden with it), and the offline console. Called by the login
/// screen on the engine; the windows are made on the screen thread (screen's thread) and then the console is
/// created and shown on the engine.
class ConsoleWindows : public ConsoleLauncher {
public:
    struct Ports {
        EngineLoop& engine;
        BoxQueue& boxes;
        HttpClient& http;
        WorkerPool& workers;
        DebugLog& debugLog;
        std::ostream* console = nullptr;
        SessionHolder& sessions;
        AppTermination& termination;
        CameraLibraries& libraries;
    };
    /// Connects a console that was just made (screen thread, before it is created on the engine):
    /// where the lead plugs the device pass, the barrier call and the plate road.
    using Connect = std::function<void(BoothConsole&)>;

    ConsoleWindows(QObject* screen, Ports ports, Folders folders, BoothConsole::Settings settings,
                   BoothLogic::Settings logicSettings);
    ~ConsoleWindows() override;

    /// The login screen the booth console reads and hands the shift change to. Set once, before
    /// the first login.
    void setLoginScreen(LoginScreen& login, const ViewModel<LoginView>& view);
    void setConnect(Connect connect) { m_connect = std::move(connect); }
    /// Where the console's camera tool command goes: the tool takes the token and shows itself; and
    /// where leaving closes it. Screen thread; set before the first login.
    void setCameraTool(std::function<void(const std::string& token)> show, std::function<void()> close) {
        m_showCameraTool = std::move(show);
        m_closeCameraTool = std::move(close);
    }
    /// What an offline login opens (the offline console).
    void setOfflineOpener(std::function<void()> open) { m_openOffline = std::move(open); }

    void openBoothConsole(const BoothConsoleStart& start) override;
    void showBoothConsoleAgain() override;
    std::string boothConsoleParkinglotId() const override;
    void openOfflineConsole() override;

    /// Engine thread, as the program ends: the booth console's timers and lane-control thread stop.
    void closeOnEngine();
    /// Screen thread, once the engine has stopped: the windows go first, then the console.
    void destroy();

    /// The booth console and its window, null until a console login made them. Screen thread.
    BoothConsole* booth() const { return m_booth.get(); }
    /// The booth console's lane, payment and fee-tab parts, null until a console login made them.
    BoothLogic* logic() const { return m_logic.get(); }
    TqymhallForm* boothWindow() const { return m_window.get(); }
    TsettingCenterForm* settingCentreWindow() const { return m_settingCentre.get(); }
    TOPlogForm* opLogWindow() const { return m_opLog.get(); }
    TunreportedForm* unreportedWindow() const { return m_unreported.get(); }
    TlookAlikeForm* lookAlikeWindow() const { return m_lookAlike.get(); }
    TshiftReportForm* shiftReportWindow() const { return m_shiftReport.get(); }
    TInoutRecordForm* recordsWindow() const { return m_records.get(); }
    TaccountlistForm* accountListWindow() const { return m_accountList.get(); }
    TimageshowForm* pictureWindow() const { return m_picture.get(); }
    TAIForm* assistantBarWindow() const { return m_assistantBar.get(); }
    VideoViewWindows* videoWindows() const { return m_videoWindows.get(); }
    /// The web page windows still open, oldest first.
    std::vector<TwebForm*> webPageWindows() const;

private:
    class LatePrompter;
    void build(BoothConsoleStart start, Database* sharedDatabase);
    void makeSatellites(BoothConsole& console);
    /// The console's one-shot requests. Screen thread.
    void consoleEvent(const ConsoleEvent& event);
    void openWebPage(const OpenWebPage& page);
    /// Closes the console's windows in the order leaving asks for.
    void leave();

    QPointer<QObject> m_screen;
    Ports m_ports;
    Folders m_folders;
    BoothConsole::Settings m_settings;
    BoothLogic::Settings m_logicSettings;
    Connect m_connect;
    std::function<void(const std::string&)> m_showCameraTool;
    std::function<void()> m_closeCameraTool;
    LoginScreen* m_login = nullptr;
    std::unique_ptr<LoginScreenLink> m_link;
    std::function<void()> m_openOffline;

    mutable std::mutex m_mutex;
    bool m_boothOpen = false;
    std::string m_boothParkinglotId;
    /// Set (under the lock) once the console exists, for the engine's calls.
    BoothConsole* m_ready = nullptr;

    // Screen thread. The console's prompter exists before its window, which it then sits on.
    std::unique_ptr<LatePrompter> m_prompter;
    /// The keys need the focus here (no X11): said at the first console only.
    bool m_toldKeysNeedFocus = false;
    std::unique_ptr<QtPrompter> m_windowPrompter;
    std::unique_ptr<CloudTransport> m_transport;
    std::unique_ptr<BoothConsole> m_booth;
    std::unique_ptr<BoothLogic> m_logic;
    std::unique_ptr<PaymentPopups> m_popups;
    std::unique_ptr<TqymhallForm> m_window;
    std::unique_ptr<TsettingCenterForm> m_settingCentre;
    std::unique_ptr<TOPlogForm> m_opLog;
    std::unique_ptr<TunreportedForm> m_unreported;
    std::unique_ptr<TlookAlikeForm> m_lookAlike;
    std::unique_ptr<TshiftReportForm> m_shiftReport;
    std::unique_ptr<TInoutRecordForm> m_records;
    std::unique_ptr<TaccountlistForm> m_accountList;
    std::unique_ptr<TimageshowForm> m_picture;
    std::unique_ptr<TAIForm> m_assistantBar;
    std::unique_ptr<VideoViewWindows> m_videoWindows;
    /// Each web page window deletes itself when closed.
    std::vector<QPointer<TwebForm>> m_webPages;
};

} // namespace corvel
