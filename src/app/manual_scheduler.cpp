// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/manual_scheduler.h"

namespace corvel {

void ManualScheduler::post(Task task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

TimerId ManualScheduler::startTimer(std::chrono::milliseconds interval, Task fn) {
    std::lock_guard lock(m_mutex);
    TimerId id = m_nextTimer++;
    m_timers.emplace(id, Timer{interval, m_now + interval, std::make_shared<Task>(std::move(fn))});
    return id;
}

void ManualScheduler::stopTimer(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

EngineClock::time_point ManualScheduler::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::size_t ManualScheduler::timerCount() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

std::size_t ManualScheduler::runPending() {
    std::size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                return ran;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++ran;
    }
}

void ManualScheduler::advance(std::chrono::milliseconds d) {
    runPending();
    EngineClock::time_point end;
    {
        std::lock_guard lock(m_mutex);
        end = m_now + d;
    }
    for (;;) {
        std::shared_ptr<Task> fn;
        {
            std::lock_guard lock(m_mutex);
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                m_now = end;
                return;
            }
            m_now = next->second.due;
            next->second.due += next->second.interval;
            fn = next->second.fn;
        }
        (*fn)();
        runPending();
    }
}

} // namespace corvel
