// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvel::camsim {

/// One library thread: runs posted tasks in order, like a vendor library's callback thread.
/// stop() waits for the running task and drops the rest; called from the pump's own thread (a
/// callback that unregisters itself) it only marks the pump stopped.
class EventPump {
public:
    EventPump();
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    void post(std::function<void()> task);
    void stop();

private:
    // Shared with the thread, so a pump stopped from its own thread can be destroyed while
    // that thread finishes its task.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace corvel::camsim
