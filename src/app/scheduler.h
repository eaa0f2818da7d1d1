// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvel {

using Work = std::function<void()>;
using TimerId = std::uint64_t;
using EngineClock = std::chrono::steady_clock;

/// Where the program's logic runs: one task at a time, in the order posted, plus periodic
/// timers that fire on time between tasks however long the queue is. post() may be called from any thread
/// (camera callbacks, the screen); tasks and timer callbacks always run on the scheduler's own thread. The
/// engine loop runs it on a thread of its own; tests use ManualScheduler and move its clock by hand.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    /// Queues a task behind those already posted. Thread-safe.
    virtual void post(Work task) = 0;
    /// Calls fn every interval, first after one interval, until stopTimer(). Thread-safe.
    virtual TimerId startTimer(std::chrono::milliseconds interval, Work fn) = 0;
    /// Stops a timer; a callback of it that is not yet running will not run. Unknown ids are
    /// ignored. Thread-safe; may be called from inside the timer's own callback.
    virtual void stopTimer(TimerId id) = 0;
    /// The scheduler's monotonic time (virtual in tests).
    virtual EngineClock::time_point now() const = 0;

    /// Shows an error that escaped a task the way the engine shows it (the standard error box).
    /// Called on the scheduler's thread.
    virtual void reportError(const std::string& text) = 0;

    /// Runs fn once after delay.
    TimerId singleShot(std::chrono::milliseconds delay, Work fn);
};

} // namespace corvel
