// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/strand.h"

namespace corvel {

Strand::Strand(Scheduler& scheduler) : m_scheduler(scheduler) {}

Strand::~Strand() {
    m_queue->closed = true;
    m_queue->waiting.clear();
    m_scope.cancelAll();
}

void Strand::post(Factory make) {
    // Every hand-over goes through the scheduler's queue, so posts from the engine and from a
    // camera thread keep one order, and the queue is touched on the engine thread only.
    std::weak_ptr<Queue> queue = m_queue;
    m_scheduler.post([this, queue, make = std::move(make)]() mutable {
        if (auto alive = queue.lock(); alive && !alive->closed) {
            enqueue(std::move(make));
        }
    });
}

void Strand::enqueue(Factory make) {
    m_queue->waiting.push_back(std::move(make));
    if (!m_queue->running) {
        startNext();
    }
}

void Strand::startNext() {
    while (!m_queue->waiting.empty()) {
        Factory make = std::move(m_queue->waiting.front());
        m_queue->waiting.pop_front();
        m_queue->running = true;
        try {
            m_scope.spawn(m_scheduler, make(), [this] {
                m_queue->running = false;
                startNext();
            });
            return;
        } catch (const std::exception& e) {
            // The task could not even be made; the strand must not stall behind it.
            m_queue->running = false;
            try {
                m_scheduler.reportError(e.what());
            } catch (...) {
                // The next task still runs.
            }
        }
    }
}

std::size_t Strand::pending() const {
    return m_queue->waiting.size() + (m_queue->running ? 1 : 0);
}

} // namespace corvel
