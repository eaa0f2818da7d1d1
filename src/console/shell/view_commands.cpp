// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/view_commands.h"

#include "cloud/line_text.h"
#include "console/shell/console_login.h"
#include "console/shell/console_texts.h"

#include <exception>
#include <utility>

namespace corvel {
namespace {

constexpr const char* kLeaveQuestion = "确定要退出本软件吗？";
constexpr const char* kLeaveCancelled = "操作已取消";
constexpr const char* kLeft = "已退出系统！";
constexpr const char* kCloseFailed = "关闭失败: ";
constexpr const char* kOk = "确定";

} // namespace

// For a right edge at 1920 the page starts at 1470 and ends at 1870, 50 pixels inside the console.
WebPagePlacement assistantPagePlacement(int consoleRight) {
    return {consoleRight - kAssistantPageFromRight, kAssistantPageWidth};
}

// Only the id and the token are encoded here; base and pathAndQuery go in as they are and must
// already be valid in an address. The session is fetched once, so both values belong to the same
// login. Without a login both are empty and the address is still built.
std::string cloudPageAddress(const std::string& base, const std::string& pathAndQuery,
                             const SessionHolder& sessions) {
    // The id and the token are the cloud's texts: encoded, neither can end the query or add to it.
    const auto session = sessions.session();
    return base + pathAndQuery + percentEncode(session ? session->id() : std::string()) +
           "&token=" + percentEncode(session ? session->token() : std::string());
}

ViewCommands::ViewCommands(Ports ports, Settings settings)
    : m_ports(std::move(ports)), m_settings(std::move(settings)) {}

// Ends a leave question that is still open while the ports and m_leaving, which its coroutine and
// end callback use, still exist.
ViewCommands::~ViewCommands() {
    m_tasks.cancelAll();
}

bool ViewCommands::run(const std::string& control) {
    if (control == "N14" || control == "closeBT") {
        // One question at a time: a second click while it is open asks nothing more.
        if (!m_leaving) {
            // Set before the spawn: if the task ended during that call, its callback would clear
            // the flag first, and setting it afterwards would block every later attempt to leave.
            m_leaving = true;
            m_tasks.spawn(m_ports.scheduler, N14Click(), [this] { m_leaving = false; });
        }
        // True even when the question is already open, because the control was recognised and the
        // caller should not look for another handler.
        return true;
    }
    using Command = void (ViewCommands::*)();
    // Several controls share one command, so a new control needs only a row here. Names must match
    // exactly, including case. Leaving is handled above because it is a coroutine and does not fit
    // this function type.
    static const std::pair<const char*, Command> kCommands[] = {
        {"manulin", &ViewCommands::manulinClick},    {"manualout", &ViewCommands::manualoutClick},
        {"monthbt", &ViewCommands::NmonthcardClick}, {"Nmonthcard", &ViewCommands::NmonthcardClick},
        {"Panel10", &ViewCommands::N13Click},        {"N13", &ViewCommands::N13Click},
        {"Panel16", &ViewCommands::Panel16Click},    {"N7", &ViewCommands::N7Click},
        {"cameratools", &ViewCommands::N4Click},     {"N4", &ViewCommands::N4Click},
    };
    for (const auto& [name, command] : kCommands) {
        if (control == name) {
            (this->*command)();
            return true;
        }
    }
    return false;
}

void ViewCommands::openPage(std::string url) {
    // Passes no placement, unlike openAssistantPage, which works one out from the console's right
    // edge at the moment of the click.
    m_ports.view.raise(OpenWebPage{std::move(url), std::nullopt});
}

void ViewCommands::manulinClick() {
    openPage(cloudPageAddress(m_settings.cloudApiBase,
                              "/parkinglot/inoutinput?action=0&parkinglotId=", m_ports.sessions));
}

void ViewCommands::manualoutClick() {
    openPage(cloudPageAddress(m_settings.cloudApiBase,
                              "/parkinglot/inoutinput?action=1&parkinglotId=", m_ports.sessions));
}

void ViewCommands::NmonthcardClick() {
    // Without the network the cloud's card list is of no use, so the local cards open and no
    // address is built.
    if (m_ports.login.noNetworkTicked()) {
        m_ports.view.raise(OpenLocalMonthCards{});
        return;
    }
    openPage(cloudPageAddress(m_settings.cloudApiBase,
                              "/parkinglot/monthcardlist?parkinglotId=", m_ports.sessions));
}

void ViewCommands::N13Click() {
    openPage(
        cloudPageAddress(m_settings.cloudApiBase, "/parkinglot/inoutlist?parkinglotId=", m_ports.sessions));
}

void ViewCommands::openAssistantPage() {
    const std::string url =
        cloudPageAddress(m_settings.cloudWebBase, "/parkinglot/ai?v=2.0&parkinglotId=", m_ports.sessions);
    m_ports.view.raise(OpenWebPage{url, assistantPagePlacement(m_ports.consoleRight())});
}

void ViewCommands::Panel16Click() {
    openAssistantPage();
    m_ports.showAssistantBar();
}

void ViewCommands::N7Click() {
    m_ports.view.raise(OpenInBrowser{m_settings.cloudWebBase});
}

void ViewCommands::N4Click() {
    const auto session = m_ports.sessions.session();
    // Without a login the tool is still requested, with an empty token.
    m_ports.view.raise(ShowCameraTool{session ? session->token() : std::string()});
}

Task<void> ViewCommands::N14Click() {
    Question question{"", kLeaveQuestion, {console_texts::kYes, console_texts::kNo}};
    const std::size_t answer = co_await askOperator(m_ports.prompter, std::move(question));
    // The answer is an index into the buttons given above: 0 is kYes, and anything else counts as
    // a refusal.
    if (answer != 0) {
        m_ports.prompter.message(kLeaveCancelled);
        co_return;
    }
    // The windows close before LeaveProgram is raised. If either step throws, the operator sees
    // the reason and closeSys is not reached, so the program keeps running; windows already closed
    // are not reopened here.
    try {
        m_ports.closeWindows();
        m_ports.view.raise(LeaveProgram{});
    } catch (const std::exception& error) {
        m_ports.prompter.message(std::string(kCloseFailed) + error.what());
        co_return;
    }
    // The box must be seen before the program goes, so it waits for the operator.
    Question left{"", kLeft, {kOk}};
    // There is only one button, so the answer is ignored; the wait alone matters, and closeSys
    // must come after it.
    co_await askOperator(m_ports.prompter, std::move(left));
    m_ports.closeSys();
}

} // namespace corvel
