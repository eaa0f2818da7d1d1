// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_timer.h"

namespace corvel {

void ConsoleTimer::start() {
    stop();
    m_id = m_scheduler.startTimer(m_interval, [this] {
        // A copy: the handler may set another handler or stop the timer.
        if (Work handler = m_handler) {
            handler();
        }
    });
}

void ConsoleTimer::stop() {
    if (m_id != 0) {
        m_scheduler.stopTimer(m_id);
        m_id = 0;
    }
}

} // namespace corvel
