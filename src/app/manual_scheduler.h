// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvel {

/// A scheduler for tests: nothing runs until the test says so, and time moves only when the
/// test advances it, so "hides after 201 ticks" is tested in microseconds. Tasks and timers run
/// on the thread that calls runPending(), advance() or runUntil(). An error escaping a task is
/// caught and handed on as the engine does: to the handler, and kept for errors().
class ManualScheduler : public Scheduler {
public:
    using ErrorHandler = std::function<void(const std::string&)>;

    explicit ManualScheduler(ErrorHandler onError = {}) : m_onError(std::move(onError)) {}

    void post(Work task) override;
    TimerId startTimer(std::chrono::milliseconds interval, Work fn) override;
    void stopTimer(TimerId id) override;
    EngineClock::time_point now() const override;
    void reportError(const std::string& text) override;

    /// Runs posted tasks (also those they post) until none is left. Returns how many ran.
    std::size_t runPending();
    /// Moves the clock forward by d, firing every timer that falls due on the way in time order
    /// and running the tasks posted before and between the ticks.
    void advance(std::chrono::milliseconds d);
    /// Runs posted tasks, also those other threads (workers, camera callbacks) post meanwhile,
    /// until done() holds or limit (real time) passes. The clock does not move. Returns done().
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    /// Number of running timers.
    std::size_t timerCount() const;
    /// Errors that escaped tasks, in order.
    std::vector<std::string> errors() const;

private:
    struct Timer {
        std::chrono::milliseconds interval;
        EngineClock::time_point due;
        std::shared_ptr<Work> fn;
    };

    void runGuarded(const Work& task);

    ErrorHandler m_onError;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Work> m_tasks;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
    EngineClock::time_point m_now{};
    std::vector<std::string> m_errors;
};

} // namespace corvel
