// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/event_pump.h"

namespace corvel::camsim {

// Runs posted tasks one by one on a worker thread. The queue, stop flag and wake signal sit in a
// State that pump and thread both own, so it lives until the last of them lets go. post adds a
// task and wakes the thread; stop discards what is queued, after which post does nothing.
EventPump::EventPump() : m_state(std::make_shared<State>()) {
    m_thread = std::thread([state = m_state] { run(state); });
}

EventPump::~EventPump() {
    stop();
}

void EventPump::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopping) {
            return;
        }
        m_state->tasks.push_back(std::move(task));
    }
    m_state->wake.notify_one();
}

void EventPump::stop() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->tasks.clear();
    }
    m_state->wake.notify_one();
    if (!m_thread.joinable()) {
        return;
    }
    // A thread cannot join itself, so it is detached and leaves its loop once the current task
    // returns.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}

void EventPump::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->stopping) {
                return;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs without the lock, so a task may itself call post or stop.
        task();
    }
}

} // namespace corvel::camsim
