// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"
#include "app/task.h"

#include <deque>
#include <functional>
#include <memory>

namespace corvel {

/// One lane's work in arrival order, one task at a time: the next starts only when the one
/// before it has ended, waits included. Tasks of other strands run while this one waits.
class Strand {
public:
    using Factory = std::function<Task<void>()>;

    explicit Strand(Scheduler& scheduler);
    /// Cancels the running task and drops the queued ones. Engine thread (or after it stopped).
    ~Strand();
    Strand(const Strand&) = delete;
    Strand& operator=(const Strand&) = delete;

    /// Queues a task behind the strand's others. Any thread: from another thread the hand-over
    /// goes through the engine's queue first, so arrival order is the order of the posts.
    void post(Factory make);
    /// Tasks queued or running. Engine thread.
    std::size_t pending() const;

private:
    struct Queue {
        std::deque<Factory> waiting;
        bool running = false;
        bool closed = false;
    };
    void enqueue(Factory make);
    void startNext();

    Scheduler& m_scheduler;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    TaskScope m_scope;
};

} // namespace corvel
