// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/task.h"

#include <algorithm>

namespace corvel {
namespace {

/// The outermost frame of a spawned task: it owns the task, reports its error and marks the job
/// finished. It frees itself when it ends; a scope destroys it when cancelled.
struct Root {
    struct promise_type {
        std::shared_ptr<JobState> job;
        Root get_return_object() { return Root{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
    std::coroutine_handle<promise_type> handle;
};

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

Root runRoot(Task<void> task, std::shared_ptr<JobState> job) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    job->finished = true;
    if (error) {
        try {
            job->scheduler.reportError(describe(error));
        } catch (...) {
            // Showing the error failed too (a screen already gone, say). The job still ends below:
            // a strand waiting for it would otherwise count it as running for ever.
        }
    }
    if (job->onDone) {
        // Taken out first: onDone may start the next task of a strand, which may reuse this slot.
        auto done = std::move(job->onDone);
        done();
    }
}

} // namespace

void TaskScope::spawn(Scheduler& scheduler, Task<void> task, std::function<void()> onDone) {
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->finished; }),
                 m_jobs.end());
    auto job = std::make_shared<JobState>(scheduler);
    job->onDone = std::move(onDone);
    Root root = runRoot(std::move(task), job);
    root.handle.promise().job = job;
    job->root = root.handle;
    m_jobs.push_back(job);
    scheduler.post([job] {
        if (!job->finished) {
            job->root.resume();
        }
    });
}

void TaskScope::cancelAll() {
    auto jobs = std::move(m_jobs);
    m_jobs.clear();
    for (const auto& job : jobs) {
        if (!job->finished) {
            job->finished = true;
            job->onDone = nullptr;
            job->root.destroy();
        }
    }
}

std::size_t TaskScope::running() {
    return static_cast<std::size_t>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return !j->finished; }));
}

CallbackAwaiter<bool> sleepFor(Scheduler& scheduler, std::chrono::milliseconds d) {
    return CallbackAwaiter<bool>([&scheduler, d](CallbackAwaiter<bool>::Done done) {
        scheduler.singleShot(d, [done] { done(true); });
    });
}

} // namespace corvel
