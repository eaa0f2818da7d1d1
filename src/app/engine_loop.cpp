// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"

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

void EngineLoop::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

TimerId EngineLoop::startTimer(std::chrono::milliseconds interval, Task fn) {
    TimerId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimer++;
        m_timers.emplace(id, Timer{interval, std::make_shared<Task>(std::move(fn))});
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

void EngineLoop::invoke(const Task& fn) {
    if (isEngineThread()) {
        runGuarded(fn);
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        runGuarded(fn);
        done.set_value();
    });
    finished.wait();
}

void EngineLoop::runGuarded(const Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        if (m_onError) {
            m_onError(e.what());
        }
    } catch (...) {
        if (m_onError) {
            m_onError("unknown error");
        }
    }
}

void EngineLoop::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_tasks.empty()) {
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            runGuarded(task);
            lock.lock();
            continue;
        }
        if (!m_due.empty() && m_due.begin()->first <= EngineClock::now()) {
            auto [when, id] = *m_due.begin();
            m_due.erase(m_due.begin());
            auto it = m_timers.find(id);
            if (it == m_timers.end()) {
                continue;
            }
            // Periodic timers keep their rhythm; a late tick does not make the next ones pile up.
            auto next = when + it->second.interval;
            if (next <= EngineClock::now()) {
                next = EngineClock::now() + it->second.interval;
            }
            m_due.emplace(next, id);
            std::shared_ptr<Task> fn = it->second.fn;
            lock.unlock();
            runGuarded(*fn);
            lock.lock();
            continue;
        }
        if (m_due.empty()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, m_due.begin()->first);
        }
    }
}

} // namespace corvel
