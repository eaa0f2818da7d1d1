// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/login_screen.h"

#include "app/flag_file.h"
#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "login/login_texts.h"
#include "login/remembered_login.h"
#include "platform/digest.h"
#include "store/account_repository.h"
#include "store/database.h"
#include "store/plate_gram_backfill.h"
#include "store/schema.h"
#include "store/setting_repository.h"

#include <exception>

namespace corvel {

namespace texts = login_texts;

namespace {
constexpr int kRequestTimeoutMs = 10000;
} // namespace

LoginScreen::LoginScreen(ViewModel<LoginView>& view, Ports ports, Folders folders, Settings settings,
                         std::filesystem::path lockDir)
    : m_view(view), m_ports(std::move(ports)), m_folders(std::move(folders)), m_settings(std::move(settings)),
      m_codePage(m_settings.systemCodePage), m_instance(std::move(lockDir)) {}

LoginScreen::~LoginScreen() = default;

Task<void> LoginScreen::guarded(Task<void> step) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        m_ports.prompter.error(e.what());
    }
    m_view.publish();
}

void LoginScreen::FormCreate() {
    m_tasks.spawn(m_ports.scheduler, guarded(prepare()));
}

Task<void> LoginScreen::prepare() {
    const std::string flags = FlagFile(m_folders.current, m_ports.log).read();
    if (flags.find(texts::kAllowMore) == std::string::npos && m_instance.IsAlreadyRunning()) {
        // The box must be seen before the program goes, so it waits for the operator.
        Question question{texts::kAlreadyRunningCaption, texts::kAlreadyRunningText, {texts::kOk}};
        co_await askOperator(m_ports.prompter, std::move(question));
        m_ports.termination.terminate();
    }
    if (flags.find(texts::kAllowNetwork) != std::string::npos) {
        m_view.edit().isnonetworkVisible = true;
    }
    m_database = std::make_unique<Database>(m_folders.program);
    ensureSchema(*m_database);
    m_plateGrams = std::make_unique<PlateGramBackfill>(*m_database, m_ports.scheduler, m_ports.log);
    // A database that is not in WAL mode may lose the last passages in a power cut: say so.
    if (const std::string warning = m_database->journalWarning(); !warning.empty() && m_ports.log) {
        m_ports.log(warning);
    }

    SettingRepository settings(*m_database);
    const RememberedLogin remembered = readRememberedLogin(settings, m_ports.secrets);
    auto& v = m_view.edit();
    v.account = remembered.account;
    v.password = remembered.password;
    if (remembered.isnonetwork) {
        v.isnonetwork = *remembered.isnonetwork;
    }
    ++v.inputRevision;
    m_view.publish();

    ensureAccountsTable(*m_database, m_ports.prompter);
}

Database& LoginScreen::openDatabase() {
    if (!m_database) {
        // The start-up could not open it; a login tries again rather than lose the operator's work.
        try {
            auto database = std::make_unique<Database>(m_folders.program);
            ensureSchema(*database);
            ensureAccountsTable(*database, m_ports.prompter);
            m_database = std::move(database);
            m_plateGrams = std::make_unique<PlateGramBackfill>(*m_database, m_ports.scheduler, m_ports.log);
        } catch (const std::exception& e) {
            throw StoreError(std::string(texts::kDatabaseNotOpen) + e.what());
        }
    }
    return *m_database;
}

void LoginScreen::accountEdited(const std::string& text) {
    m_view.edit().account = text;
}

void LoginScreen::passwordEdited(const std::string& text) {
    m_view.edit().password = text;
}

void LoginScreen::isnonetworkToggled(bool checked) {
    m_view.edit().isnonetwork = checked;
}

void LoginScreen::Panel2Click() {
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_view.edit().busy = true;
    m_view.publish();
    m_tasks.spawn(m_ports.scheduler, guarded(login()), [this] {
        m_busy = false;
        m_view.edit().busy = false;
        m_view.publish();
    });
}

Task<void> LoginScreen::login() {
    // Nothing the lanes report with changes before a console login of their car park has
    // succeeded: a wrong password, a dead cloud or another car park's account at a shift change
    // leaves the open console's session as it was.
    const LoginView input = m_view.current();

    if (input.account == m_settings.offlineAccountName && input.password == m_settings.offlineAccessCode) {
        m_ports.consoles.openOfflineConsole();
        hide();
        co_return;
    }

    std::string digest;
    try {
        digest = md5Hex(m_codePage.fromUtf8(input.password));
    } catch (const CodePageError& e) {
        m_ports.prompter.message(std::string(texts::kUnsendableText) + e.what());
        co_return;
    }

    Database& database = openDatabase();
    SettingRepository settings(database);
    rememberCredentials(settings, m_ports.secrets, input.account, input.password);
    rememberNoNetwork(settings, input.isnonetwork);
    AccountRepository(database).recordLogin(input.account);

    const std::string openParkinglotId = m_ports.consoles.boothConsoleParkinglotId();
    if (input.isnonetwork) {
        LaneListLoad load = loadLaneListFile(m_folders.current, m_codePage);
        if (!load.laneList) {
            m_ports.prompter.error(load.problem);
            co_return;
        }
        // A console of a cloud login keeps its session: this login only shows it again.
        if (openParkinglotId.empty()) {
            m_ports.sessions.replaceSession(Session::placeholder());
            m_ports.sessions.replaceLaneList(std::move(*load.laneList));
        }
        openConsole(true);
        co_return;
    }

    std::optional<CloudLogin> reply = co_await loginThroughCloud(input.account, digest);
    if (!reply) {
        co_return;
    }
    const std::string parkinglotId = reply->session.id();

    if (m_loginMode == texts::kRegistrationMode) {
        // The mode ends with this hand-over: a later login, e.g. a shift change at the booth
        // console, must open the console and not feed the tool a token it did not ask for.
        TokenHandler onToken = std::move(m_onToken);
        m_onToken = nullptr;
        m_loginMode.clear();
        // The saved lanes are the open console's; an account of another car park leaves them.
        if ((openParkinglotId.empty() || openParkinglotId == parkinglotId) &&
            !saveLaneList(reply->laneList)) {
            co_return;
        }
        hide();
        if (onToken) {
            onToken({reply->session.token(), parkinglotId});
        }
        co_return;
    }

    const bool shiftChange = m_view.current().isHuanban == "1";
    // At a shift change the console's car park must match, even a console opened without the
    // cloud; otherwise only a console of a cloud login has a car park to keep.
    if ((shiftChange || !openParkinglotId.empty()) && parkinglotId != openParkinglotId) {
        m_ports.prompter.message(texts::kWrongShiftAccount);
        co_return;
    }
    if (!saveLaneList(reply->laneList)) {
        co_return;
    }
    m_ports.sessions.replaceSession(std::move(reply->session));
    if (shiftChange) {
        m_ports.consoles.showBoothConsoleAgain();
        hide();
        co_return;
    }
    openConsole(false);
}

bool LoginScreen::saveLaneList(LaneList laneList) {
    if (auto problem = writeLaneListFiles(m_folders.program, laneList)) {
        m_ports.prompter.error(*problem);
        return false;
    }
    m_ports.sessions.replaceLaneList(std::move(laneList));
    return true;
}

Task<std::optional<LoginScreen::CloudLogin>> LoginScreen::loginThroughCloud(std::string account,
                                                                            std::string digest) {
    std::string body;
    try {
        body = m_codePage.fromUtf8(AssembledJson().text("account", account).text("password", digest).str());
    } catch (const CodePageError& e) {
        m_ports.prompter.message(std::string(texts::kUnsendableText) + e.what());
        co_return std::nullopt;
    }
    const std::string reply = co_await m_ports.transport.HttpRequest(
        m_settings.cloudAccountBase + texts::kLoginPath, body, kRequestTimeoutMs);
    if (reply.empty()) {
        m_ports.prompter.message(texts::kNoNetwork);
        co_return std::nullopt;
    }
    auto session = Session::fromReply(reply, m_codePage);
    if (!session) {
        m_ports.prompter.message(texts::kLoginReplyUnreadable);
        co_return std::nullopt;
    }
    if (session->code() != 0) {
        std::string text = session->message();
        if (text.empty()) {
            text = texts::kLoginRefusedNoText + std::to_string(session->code());
        }
        m_ports.prompter.message(text);
        co_return std::nullopt;
    }

    const std::string laneBody = m_codePage.fromUtf8(
        AssembledJson().text("parkinglotId", session->id()).text("token", session->token()).str());
    const std::string laneReply = co_await m_ports.transport.HttpRequest(
        m_settings.cloudApiBase + texts::kLaneListPath, laneBody, kRequestTimeoutMs);
    if (laneReply.empty()) {
        m_ports.prompter.message(std::string(texts::kLaneListFailed) + texts::kLaneListEmptyReply);
        co_return std::nullopt;
    }
    auto laneList = LaneList::fromReply(laneReply, m_codePage);
    if (!laneList) {
        m_ports.prompter.message(std::string(texts::kLaneListFailed) + texts::kLaneListUnreadable);
        co_return std::nullopt;
    }
    // A refusal (an expired token, say) may still carry an empty array; taking it would replace the
    // saved lanes with none and open a console without lanes.
    if (const auto code = intAt(laneList->json(), "code"); code != 0) {
        std::string text = textAt(laneList->json(), "message");
        m_ports.prompter.message(std::string(texts::kLaneListFailed) +
                                 (text.empty() ? std::to_string(code) : text));
        co_return std::nullopt;
    }
    co_return CloudLogin{std::move(*session), std::move(*laneList)};
}

void LoginScreen::openConsole(bool noNetwork) {
    m_ports.consoles.openBoothConsole({m_ports.sessions.session(), m_ports.sessions.laneList(), noNetwork});
    hide();
}

void LoginScreen::showForConsole() {
    m_loginMode.clear();
    m_onToken = nullptr;
    show();
}

void LoginScreen::showForRegistration(TokenHandler onToken) {
    m_loginMode = texts::kRegistrationMode;
    m_onToken = std::move(onToken);
    show();
}

void LoginScreen::show() {
    auto& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    m_view.publish();
}

void LoginScreen::hide() {
    m_view.edit().visible = false;
    m_view.publish();
}

void LoginScreen::startShiftChange() {
    m_view.edit().isHuanban = "1";
    m_view.publish();
}

void LoginScreen::setAccount(const std::string& account) {
    auto& v = m_view.edit();
    v.account = account;
    ++v.inputRevision;
    m_view.publish();
}

void LoginScreen::clearPassword() {
    auto& v = m_view.edit();
    v.password.clear();
    ++v.inputRevision;
    m_view.publish();
}

Task<void> LoginScreen::sendLogout() {
    std::string body;
    try {
        body = m_codePage.fromUtf8(AssembledJson().text("account", m_view.current().account).str());
    } catch (const CodePageError& e) {
        m_ports.prompter.message(std::string(texts::kUnsendableText) + e.what());
        co_return;
    }
    co_await m_ports.transport.HttpRequest(m_settings.cloudAccountBase + texts::kLogoutPath, body,
                                           kRequestTimeoutMs);
}

void LoginScreen::closeSys() {
    try {
        hide();
        m_ports.termination.terminate();
    } catch (const std::exception& e) {
        m_ports.prompter.message(std::string(texts::kCloseFailed) + e.what());
    }
}

} // namespace corvel
