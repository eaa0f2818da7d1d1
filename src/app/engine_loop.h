// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace corvel {

/// The engine thread: runs every posted task and timer callback on one thread of its own, in
/// order. An exception that escapes a task ends that task only; it is handed to the error
/// handler (the screen shows it in the standard error box) and the loop goes on.
class EngineLoop : public Scheduler {
public:
    using ErrorHandler = std::function<void(const std::string&)>;

    explicit EngineLoop(ErrorHandler onError = {});
    /// Stops the thread after the task that is running; queued tasks are dropped.
    ~EngineLoop() override;
    EngineLoop(const EngineLoop&) = delete;
    EngineLoop& operator=(const EngineLoop&) = delete;

    void post(Work task) override;
    TimerId startTimer(std::chrono::milliseconds interval, Work fn) override;
    void stopTimer(TimerId id) override;
    EngineClock::time_point now() const override { return EngineClock::now(); }

    void reportError(const std::string& text) override;

    /// Runs fn on the engine and waits for it (inline when called on the engine thread). Returns
    /// false, without running fn, when the loop has stopped or stops before fn's turn.
    bool invoke(const Work& fn);
    /// True on the engine's own thread.
    bool isEngineThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    /// Stops the loop: the running task finishes, nothing else runs, queued tasks are dropped
    /// (so whoever waits on one in invoke() is released). Idempotent.
    void stop();

private:
    struct Timer {
        std::chrono::milliseconds interval;
        std::shared_ptr<Work> fn;
    };

    void run();
    void runGuarded(const Work& task);
    /// Takes the first due timer's callback and reschedules it; null when none is due. Locked.
    std::shared_ptr<Work> takeDueTimer();

    ErrorHandler m_onError;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Work> m_tasks;
    std::map<TimerId, Timer> m_timers;
    std::multimap<EngineClock::time_point, TimerId> m_due;
    TimerId m_nextTimer = 1;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace corvel
