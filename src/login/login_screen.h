// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/login_port.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/single_instance.h"
#include "app/task.h"
#include "app/view_model.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "login/console_launcher.h"
#include "login/login_view.h"
#include "platform/code_page.h"
#include "platform/secret_protection.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvel {

class Database;
class PlateGramBackfill;

/// The login screen's logic (the window TLoginForm only renders LoginView and forwards the
/// operator's typing and clicks here). Everything runs on the engine thread; the cloud requests
/// and the questions are awaited, so the engine goes on while a login waits.
class LoginScreen : public LoginPort {
public:
    struct Settings {
        std::string cloudAccountBase;
        std::string cloudApiBase;
        std::string offlineAccountName;
        std::string offlineAccessCode;
        std::string systemCodePage = "GBK";
    };

    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        CloudTransport& transport;
        SessionHolder& sessions;
        ConsoleLauncher& consoles;
        AppTermination& termination;
        const SecretProtector& secrets;
        /// Receives one line when the flag file cannot be read.
        std::function<void(const std::string&)> log;
    };

    /// lockDir: where the single-instance mutex lives.
    LoginScreen(ViewModel<LoginView>& view, Ports ports, Folders folders, Settings settings,
                std::filesystem::path lockDir);
    ~LoginScreen() override;
    LoginScreen(const LoginScreen&) = delete;
    LoginScreen& operator=(const LoginScreen&) = delete;

    /// Preparation at start-up, the screen staying hidden: flag file, single instance, database,
    /// remembered account, ACCOUNTS. An error ends the preparation there and is shown in the
    /// standard error box. Starts a task.
    void FormCreate();

    /// The login command ("登录"). Errors end it at the step where they happen and are shown in
    /// the standard error box. Starts a task; while one runs the view says busy and a second
    /// click does nothing.
    void Panel2Click();
    /// Tasks of the screen not yet ended (tests wait for 0).
    std::size_t tasksRunning() { return m_tasks.running(); }

    /// The operator's typing.
    void accountEdited(const std::string& text);
    void passwordEdited(const std::string& text);
    void isnonetworkToggled(bool checked);

    void showForConsole() override;
    void showForRegistration(TokenHandler onToken) override;

    /// Shows the screen in the mode it is in (the account list after a shift change uses this).
    void show();
    void hide();
    /// The shift-change command of the booth console marks the next login as a shift change.
    void startShiftChange();
    /// Fills the account box (engine-side, e.g. the account chosen for a shift change).
    void setAccount(const std::string& account);
    void clearPassword();
    /// Tells the cloud that the operator in the account box leaves; the reply is not read.
    Task<void> sendLogout();

    /// Closes the screen and ends the program.
    void closeSys();

    const std::string& LoginMode() const { return m_loginMode; }
    /// The login screen's database connection (shared by the record and settings forms); null
    /// when it could not be opened.
    Database* database() const { return m_database.get(); }

private:
    Task<void> guarded(Task<void> step);
    Task<void> prepare();
    Task<void> login();
    Database& openDatabase();
    /// A cloud login that succeeded, with its car park's lanes; nothing installed yet.
    struct CloudLogin {
        Session session;
        LaneList laneList;
    };
    Task<std::optional<CloudLogin>> loginThroughCloud(std::string account, std::string digest);
    /// Writes the lane list files and keeps the list for the next console; false (and said) when
    /// the files cannot be written.
    bool saveLaneList(LaneList laneList);
    void openConsole(bool noNetwork);

    ViewModel<LoginView>& m_view;
    Ports m_ports;
    Folders m_folders;
    Settings m_settings;
    CodePage m_codePage;
    SingleInstance m_instance;
    std::unique_ptr<Database> m_database;
    /// Indexes the plates of passages older than the plate-piece index; goes before the database.
    std::unique_ptr<PlateGramBackfill> m_plateGrams;
    std::string m_loginMode;
    TokenHandler m_onToken;
    bool m_busy = false;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
