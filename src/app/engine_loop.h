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

    void post(Task task) override;
    TimerId startTimer(std::chrono::milliseconds interval, Task fn) override;
    void stopTimer(TimerId id) override;
    EngineClock::time_point now() const override { return EngineClock::now(); }

    /// Runs fn on the engine and waits for it (inline when called on the engine thread).
    void invoke(const Task& fn);
    /// True on the engine's own thread.
    bool isEngineThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    /// Stops the loop: the running task finishes, nothing else runs. Idempotent.
    void stop();

private:
    struct Timer {
        std::chrono::milliseconds interval;
        std::shared_ptr<Task> fn;
    };

    void run();
    void runGuarded(const Task& task);

    ErrorHandler m_onError;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::map<TimerId, Timer> m_timers;
    std::multimap<EngineClock::time_point, TimerId> m_due;
    TimerId m_nextTimer = 1;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace corvel
