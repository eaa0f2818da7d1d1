// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"
#include "app/view_model.h"
#include "console/shell/console_timer.h"

#include <functional>

namespace corvel {

/// A point on the screen, in pixels.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

/// What the assistant bar "车场助手" (TAIForm) shows: where it is and whether the mouse is held.
struct AssistantBarState {
    bool visible = false;
    /// Changes at every request to show it, so a hidden bar comes back.
    unsigned showRevision = 0;
    ScreenPoint position;
    /// The bar holds the mouse: it sees the cursor's moves until the release.
    bool captured = false;
};

using AssistantBarViewModel = ViewModel<AssistantBarState>;

/// The assistant bar's logic: its two shortcuts and its dragging. A press toggles dragging and notes
/// where the cursor and the bar were; while dragging, each tick of its one-second timer moves the
/// bar by the cursor's movement since the press; a release ends the dragging. The bar therefore
/// moves in steps, and a press and release between two ticks leaves it where it was. Engine thread.
class AssistantBar {
public:
    struct Ports {
        Scheduler& scheduler;
        /// "车场软件": show the booth console.
        std::function<void()> showConsole;
        /// "AI": open the assistant page.
        std::function<void()> openAssistantPage;
    };

    explicit AssistantBar(Ports ports);

    AssistantBarViewModel& view() { return m_view; }

    /// Places the bar and shows it.
    void place(ScreenPoint position);
    /// Shows the bar where it is.
    void show();
    void close();

    void Panel2Click() { m_ports.showConsole(); }
    void Panel3Click() { m_ports.openAssistantPage(); }

    void mousePressed(ScreenPoint cursor);
    /// The cursor's position while the bar holds the mouse.
    void mouseMoved(ScreenPoint cursor) { m_cursor = cursor; }
    void mouseReleased();
    void Timer1Timer();

private:
    Ports m_ports;
    AssistantBarViewModel m_view;
    bool m_dragging = false;
    ScreenPoint m_cursorAtPress;
    ScreenPoint m_barAtPress;
    ScreenPoint m_cursor;
    ConsoleTimer m_timer1;
};

} // namespace corvel
