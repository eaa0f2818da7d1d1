// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/lane_control.h"

#include <algorithm>

namespace corvel {

LaneControl::~LaneControl() {
    stop();
}

WorkerPool& LaneControl::thread(int lane) {
    const std::size_t index = lane >= 1 && lane <= kLanes ? static_cast<std::size_t>(lane) : 0;
    const std::lock_guard lock(m_mutex);
    if (m_stopped && !m_threads[index]) {
        if (!m_stoppedPool) {
            m_stoppedPool = std::make_unique<WorkerPool>(0);
            m_stoppedPool->stop();
        }
        return *m_stoppedPool;
    }
    std::unique_ptr<WorkerPool>& pool = m_threads[index];
    if (!pool) {
        pool = std::make_unique<WorkerPool>(1);
    }
    return *pool;
}

void LaneControl::submit(int lane, Command command) {
    thread(lane).submit([command = std::move(command)](const WorkerPool::Delivery&) { command(); });
}

bool LaneControl::submitOnce(int lane, int key, Command command) {
    const std::pair<int, int> id{lane, key};
    {
        const std::lock_guard lock(m_waiting->mutex);
        if (!m_waiting->keys.insert(id).second) {
            return false;
        }
    }
    // Shared with the command, which may start on a thread left in a hanging call after this
    // object has gone.
    submit(lane, [waiting = m_waiting, id, command = std::move(command)] {
        {
            const std::lock_guard lock(waiting->mutex);
            waiting->keys.erase(id);
        }
        command();
    });
    return true;
}

bool LaneControl::stop(std::chrono::milliseconds bound) {
    // The pools stay until this object goes: a command given on another thread while the lanes
    // stop may still hold its lane's pool, and lands in a stopped pool that drops it.
    std::array<WorkerPool*, kLanes + 1> threads{};
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return m_allEnded; // a thread left hanging the first time is not waited for again
        }
        m_stopped = true;
        std::transform(m_threads.begin(), m_threads.end(), threads.begin(),
                       [](const std::unique_ptr<WorkerPool>& pool) { return pool.get(); });
    }
    // Every lane is told before any is waited for, so one hung camera does not use up the other
    // lanes' share of the bound.
    for (WorkerPool* pool : threads) {
        if (pool) {
            pool->halt();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ended = true;
    for (WorkerPool* pool : threads) {
        if (!pool) {
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ended = pool->stop(std::max(left, std::chrono::milliseconds(0))) && ended;
    }
    const std::lock_guard lock(m_mutex);
    m_allEnded = ended;
    return ended;
}

} // namespace corvel
