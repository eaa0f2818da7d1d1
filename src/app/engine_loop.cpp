// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"

#include "app/guarded_work.h"

#include <exception>
#include <future>

namespace corvel {

EngineLoop::EngineLoop(ErrorHandler onError) : m_onError(std::move(onError)), m_thread([this] { run(); }) {}

EngineLoop::~EngineLoop() {
    stop();
}

void EngineLoop::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && !isEngineThread()) {
        m_thread.join();
    }
}

void EngineLoop::post(Work task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

TimerId EngineLoop::startTimer(std::chrono::milliseconds interval, Work fn) {
    TimerId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimer++;
        m_timers.emplace(id, Timer{interval, std::make_shared<Work>(std::move(fn))});
        m_due.emplace(EngineClock::now() + interval, id);
    }
    m_wake.notify_one();
    return id;
}

void EngineLoop::stopTimer(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
    // Its entry in m_due is dropped lazily when it comes up.
}

void EngineLoop::reportError(const std::string& text) {
    if (m_onError) {
        m_onError(text);
    }
}

bool EngineLoop::invoke(const Work& fn) {
    if (isEngineThread()) {
        runGuarded(fn);
        return true;
    }
    // The promise lives in the task: a task dropped by stop() breaks it, which releases the wait.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([this, &fn, done = std::move(done)] {
        runGuarded(fn);
        done->set_value();
    });
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

void EngineLoop::runGuarded(const Work& task) {
    corvel::runGuarded(*this, task);
}

std::shared_ptr<Work> EngineLoop::takeDueTimer() {
    const auto now = EngineClock::now();
    while (!m_due.empty() && m_due.begin()->first <= now) {
        auto [when, id] = *m_due.begin();
        m_due.erase(m_due.begin());
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            continue;
        }
        // Periodic timers keep their rhythm; a late tick does not make the next ones pile up.
        auto next = when + it->second.interval;
        if (next <= now) {
            next = now + it->second.interval;
        }
        m_due.emplace(next, id);
        return it->second.fn;
    }
    return nullptr;
}

void EngineLoop::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Due timers go before queued tasks, so a long queue never makes a clock tick late by
        // more than the one task that is running.
        if (std::shared_ptr<Work> fn = takeDueTimer()) {
            lock.unlock();
            runGuarded(*fn);
            lock.lock();
            continue;
        }
        if (!m_tasks.empty()) {
            Work task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            runGuarded(task);
            lock.lock();
            continue;
        }
        if (m_due.empty()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, m_due.begin()->first);
        }
    }
    // Dropped outside the lock: a task's captures may post (and so lock) when destroyed.
    std::deque<Work> dropped;
    dropped.swap(m_tasks);
    lock.unlock();
    dropped.clear();
}

} // namespace corvel
