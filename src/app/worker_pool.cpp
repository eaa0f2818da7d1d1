// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace corvel {

// Shared with the threads, so a thread left in a hanging call at shutdown still has it when the
// call ends, and then quietly drops the result.
struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void(const Delivery&)>> queue;
    std::size_t running = 0;
    std::size_t alive = 0;
    bool stopping = false;
};

namespace {

void workerLoop(const std::shared_ptr<WorkerPool::State>& state);

} // namespace

WorkerPool::WorkerPool(std::size_t threads) : m_state(std::make_shared<State>()) {
    m_state->alive = threads;
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([state = m_state] { workerLoop(state); });
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::submit(std::function<void(const Delivery&)> work) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stopping) {
            return;
        }
        m_state->queue.push_back(std::move(work));
    }
    m_state->wake.notify_one();
}

std::size_t WorkerPool::busy() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running + m_state->queue.size();
}

void WorkerPool::halt() {
    std::deque<std::function<void(const Delivery&)>> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->queue);
    }
    m_state->wake.notify_all();
}

bool WorkerPool::stop(std::chrono::milliseconds bound) {
    halt();
    bool ended = false;
    {
        std::unique_lock lock(m_state->mutex);
        ended = m_state->idle.wait_for(lock, bound, [this] { return m_state->alive == 0; });
    }
    for (auto& thread : m_threads) {
        if (!thread.joinable()) {
            continue;
        }
        if (ended) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    m_threads.clear();
    return ended;
}

namespace {

void workerLoop(const std::shared_ptr<WorkerPool::State>& state) {
    const WorkerPool::Delivery deliver = [&state](const std::function<void()>& hand) {
        // Under the lock: stop() cannot return between the check and the hand-over, so nothing is
        // delivered into a program that is tearing its engine down.
        std::lock_guard lock(state->mutex);
        if (!state->stopping) {
            hand();
        }
    };
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        if (state->stopping) {
            break;
        }
        auto work = std::move(state->queue.front());
        state->queue.pop_front();
        ++state->running;
        lock.unlock();
        work(deliver);
        lock.lock();
        --state->running;
    }
    --state->alive;
    state->idle.notify_all();
}

} // namespace

} // namespace corvel
