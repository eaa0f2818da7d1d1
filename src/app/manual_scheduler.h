// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace corvel {

/// A scheduler for tests: nothing runs until the test says so, and time moves only when the
/// test advances it, so "hides after 201 ticks" is tested in microseconds. Tasks and timers run
/// on the thread that calls runPending() or advance().
class ManualScheduler : public Scheduler {
public:
    void post(Task task) override;
    TimerId startTimer(std::chrono::milliseconds interval, Task fn) override;
    void stopTimer(TimerId id) override;
    EngineClock::time_point now() const override;

    /// Runs posted tasks (also those they post) until none is left. Returns how many ran.
    std::size_t runPending();
    /// Moves the clock forward by d, firing every timer that falls due on the way in time order
    /// and running the tasks posted before and between the ticks.
    void advance(std::chrono::milliseconds d);
    /// Number of running timers.
    std::size_t timerCount() const;

private:
    struct Timer {
        std::chrono::milliseconds interval;
        EngineClock::time_point due;
        std::shared_ptr<Task> fn;
    };

    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
    EngineClock::time_point m_now{};
};

} // namespace corvel
