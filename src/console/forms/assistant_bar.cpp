// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/assistant_bar.h"

#include <chrono>

namespace corvel {

// Shows, hides and drags the assistant bar by publishing its state. The mouse calls note positions
// and flags, and Timer1Timer(), started here, turns them into a new bar position. The timer is
// built from m_ports, which must therefore stay declared above it.
AssistantBar::AssistantBar(Ports ports)
    : m_ports(std::move(ports)), m_timer1(m_ports.scheduler, std::chrono::seconds(1)) {
    m_timer1.setHandler([this] { Timer1Timer(); });
    m_timer1.start();
}

void AssistantBar::place(ScreenPoint position) {
    m_view.edit().position = position;
    show();
}

void AssistantBar::show() {
    AssistantBarState& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    m_view.publish();
}

void AssistantBar::close() {
    m_timer1.stop();
    m_dragging = false;
    AssistantBarState& v = m_view.edit();
    v.visible = false;
    v.captured = false;
    m_view.publish();
}

void AssistantBar::mousePressed(ScreenPoint cursor) {
    m_dragging = !m_dragging;
    m_cursorAtPress = cursor;
    // Level with the press point, so a tick before the first move computes no shift.
    m_cursor = cursor;
    m_barAtPress = m_view.current().position;
    m_view.edit().captured = true;
    m_view.publish();
}

void AssistantBar::mouseReleased() {
    m_dragging = false;
    m_view.edit().captured = false;
    m_view.publish();
}

void AssistantBar::Timer1Timer() {
    if (!m_dragging) {
        return;
    }
    // Measured from the press, not from the last tick: bar at (100,50), press at (110,60) and
    // cursor now at (150,40) give (140,30).
    const ScreenPoint moved{m_barAtPress.x + m_cursor.x - m_cursorAtPress.x,
                            m_barAtPress.y + m_cursor.y - m_cursorAtPress.y};
    if (moved == m_view.current().position) {
        return;
    }
    m_view.edit().position = moved;
    m_view.publish();
}

} // namespace corvel
