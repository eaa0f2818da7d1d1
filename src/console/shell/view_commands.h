// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "cloud/session.h"
#include "console/shell/console_view.h"

#include <cstddef>
#include <functional>
#include <string>

namespace corvel {

class ConsoleLoginPort;

/// The assistant page's window is this wide, its left edge this far left of the console's right edge.
inline constexpr int kAssistantPageWidth = 400;
inline constexpr int kAssistantPageFromRight = 450;

/// Where the assistant page goes for a console whose right edge is at consoleRight.
WebPagePlacement assistantPagePlacement(int consoleRight);

/// A cloud page's address: base + pathAndQuery (ending in "parkinglotId=") + the car park id +
/// "&token=" + the token of the current login, both percent-encoded.
std::string cloudPageAddress(const std::string& base, const std::string& pathAndQuery,
                             const SessionHolder& sessions);

/// The console's commands that open or close windows of their own: the cloud's web pages (manual
/// entry and exit, monthly cards, passages, assistant), the portal in the system browser, the local
/// monthly cards, the camera tool with the login's token, and leaving the program. It decides what
/// opens and where; the windows are the screen's. Engine thread.
class ViewCommands {
public:
    struct Ports {
        Scheduler& scheduler;
        Prompter& prompter;
        SessionHolder& sessions;
        ConsoleViewModel& view;
        ConsoleLoginPort& login;
        /// The console's right edge on the screen.
        std::function<int()> consoleRight;
        /// Shows the assistant bar where it is.
        std::function<void()> showAssistantBar;
        /// Leaving: the engine's side of closing the console's windows, in order.
        std::function<void()> closeWindows;
        /// Ends the program through the login screen.
        std::function<void()> closeSys;
    };
    struct Settings {
        std::string cloudApiBase;
        std::string cloudWebBase;
    };

    ViewCommands(Ports ports, Settings settings);
    ~ViewCommands();
    ViewCommands(const ViewCommands&) = delete;
    ViewCommands& operator=(const ViewCommands&) = delete;

    /// Runs the command of this control; false when it is not one of these commands.
    bool run(const std::string& control);

    void manulinClick();
    void manualoutClick();
    void NmonthcardClick();
    void N13Click();
    void Panel16Click();
    void N7Click();
    void N4Click();
    /// The assistant bar's "AI": the assistant page alone.
    void openAssistantPage();
    /// Leave the program, once the operator confirmed.
    Task<void> N14Click();

    /// Tasks not yet ended (tests wait for 0).
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    void openPage(std::string url);

    Ports m_ports;
    Settings m_settings;
    bool m_leaving = false;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
