// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/manual_scheduler.h"

#include "app/guarded_work.h"

#include <algorithm>
#include <exception>

namespace corvel {

// Runs tasks and timer callbacks on whichever thread calls runPending(), runUntil() or advance(),
// with timers following a clock that advance() moves instead of real time. post() queues work and
// wakes a waiting runUntil(). One mutex guards the queue, timers, clock and error list, and is
// released before a task or the error handler runs, so these can call back into the scheduler.
void ManualScheduler::post(Work task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_posted.notify_all();
}

TimerId ManualScheduler::startTimer(std::chrono::milliseconds interval, Work fn) {
    std::lock_guard lock(m_mutex);
    TimerId id = m_nextTimer++;
    m_timers.emplace(id, Timer{interval, m_now + interval, std::make_shared<Work>(std::move(fn))});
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

void ManualScheduler::reportError(const std::string& text) {
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(text);
    }
    // Called after the lock is released, so the handler may itself call errors() or post().
    if (m_onError) {
        m_onError(text);
    }
}

std::vector<std::string> ManualScheduler::errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
}

std::size_t ManualScheduler::timerCount() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void ManualScheduler::runGuarded(const Work& task) {
    corvel::runGuarded(*this, task);
}

std::size_t ManualScheduler::runPending() {
    std::size_t ran = 0;
    for (;;) {
        Work task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                return ran;
            }
            // The task leaves the queue before it runs. Whatever it posts is run in this same
            // call, so a task that keeps reposting itself keeps the loop going.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        runGuarded(task);
        ++ran;
    }
}

bool ManualScheduler::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runPending();
        if (done()) {
            return true;
        }
        // The limit is real time, not the manual clock; the condition gets one last look once it
        // has passed.
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        // Woken by a post, or after a moment anyway: the condition may also change on another
        // thread without posting anything.
        std::unique_lock lock(m_mutex);
        m_posted.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
            [this] { return !m_tasks.empty(); });
    }
}

void ManualScheduler::advance(std::chrono::milliseconds d) {
    // Work already queued runs at the old time, before the clock moves.
    runPending();
    EngineClock::time_point end;
    {
        std::lock_guard lock(m_mutex);
        end = m_now + d;
    }
    for (;;) {
        std::shared_ptr<Work> fn;
        {
            std::lock_guard lock(m_mutex);
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                // The strict comparison lets the first timer met win when two are due at the same
                // moment.
                if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == m_timers.end()) {
                m_now = end;
                return;
            }
            // The clock steps to the tick's own due time, so now() inside the callback gives that
            // time. Advancing a new 100 ms timer by 250 fires it at 100 and 200, then leaves the
            // clock at 250 and the next tick due at 300.
            m_now = next->second.due;
            next->second.due += next->second.interval;
            fn = next->second.fn;
        }
        runGuarded(*fn);
        // Tasks posted by this tick run before the next timer is chosen, and may start or stop
        // timers that affect the choice.
        runPending();
    }
}

} // namespace corvel
