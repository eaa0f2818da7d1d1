// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"

#include <chrono>

namespace corvel {

/// One of the console window's timers (Timer1, InoutTimer, OrderTime): a Scheduler timer that can
/// be started and stopped like a window's timer, with the handler its owner sets. Engine thread.
class ConsoleTimer {
public:
    ConsoleTimer(Scheduler& scheduler, std::chrono::milliseconds interval)
        : m_scheduler(scheduler), m_interval(interval) {}
    ~ConsoleTimer() { stop(); }
    ConsoleTimer(const ConsoleTimer&) = delete;
    ConsoleTimer& operator=(const ConsoleTimer&) = delete;

    /// What each tick runs; a timer without a handler ticks for nothing.
    void setHandler(Work handler) { m_handler = std::move(handler); }
    /// Starts ticking every interval from now; a running timer starts its interval again.
    void start();
    void stop();
    bool enabled() const { return m_id != 0; }
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    Scheduler& m_scheduler;
    std::chrono::milliseconds m_interval;
    Work m_handler;
    TimerId m_id = 0;
};

} // namespace corvel
