// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvel {

/// Threads that carry out blocking calls (cloud requests, slow camera calls) for engine tasks.
/// More calls than threads queue in order. A call must end by itself (a time-out bounds it).
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    /// stop() with a short bound.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Runs fn on a worker; the awaiting task resumes on the engine with its result, or with the
    /// exception fn threw rethrown there.
    template <typename Fn> auto run(Fn fn) {
        using R = std::invoke_result_t<Fn>;
        using Done = typename CallbackAwaiter<Outcome<R>>::Done;
        return OutcomeAwaiter<R>([this, fn = std::move(fn)](Done done) mutable {
            submit([fn = std::move(fn), done = std::move(done)](const Delivery& deliver) mutable {
                Outcome<R> outcome;
                try {
                    outcome.value.emplace(fn());
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                deliver([&] { done(std::move(outcome)); });
            });
        });
    }

    /// Hands a finished call's result on unless the pool has stopped in the meantime.
    using Delivery = std::function<void(const std::function<void()>&)>;
    /// Queues work on a worker. Any thread. After stop() nothing queued runs.
    void submit(std::function<void(const Delivery&)> work);
    /// Stops taking calls and drops the queued ones; results of running ones are no longer
    /// delivered. Waits up to bound for the running ones to end and returns whether they did;
    /// the threads still in a call are left to end on their own. Idempotent.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    /// The first half of stop(): takes no more calls and drops the queued ones, without waiting.
    void halt();
    /// Calls running or queued.
    std::size_t busy() const;

    /// Shared with the threads; see worker_pool.cpp.
    struct State;

private:
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};

} // namespace corvel
