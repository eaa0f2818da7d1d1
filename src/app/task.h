// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Engine tasks that wait without blocking the engine thread.
//
// An algorithm that has to wait for the network, the operator or a slow camera call is written as
// a coroutine returning Task<T> and awaits the wait with co_await; the engine goes on with other
// work meanwhile and the coroutine resumes on the engine thread with the result. A task is started
// by spawning it into a TaskScope, the object its owner (a window, a lane) keeps: when the scope
// goes, every task of it that is still waiting is destroyed and never resumes.
//
// GCC 12 destroys the captures of a lambda expression written inside a co_await expression twice:
// name the lambda (or the awaiter) first, then co_await it. Braced lists of string literals in a
// co_await expression do not compile there either: build the value first.

#include "app/scheduler.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvel {

/// What every frame of one spawned task shares: where it resumes and whether it still may.
struct JobState {
    explicit JobState(Scheduler& s) : scheduler(s) {}
    Scheduler& scheduler;
    std::coroutine_handle<> root;
    bool finished = false; ///< ended or destroyed; late resumptions are dropped. Engine thread.
    std::function<void()> onDone;
};

namespace detail {

struct PromiseBase {
    std::shared_ptr<JobState> job;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T> struct Promise : PromiseBase {
    std::optional<T> value;
    template <typename U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template <> struct Promise<void> : PromiseBase {
    void return_void() noexcept {}
};

} // namespace detail

/// A coroutine that runs on the engine when awaited (lazily) and hands back a T. Awaiting it
/// rethrows an error that escaped it. Move-only; destroying an unfinished one destroys its frame.
template <typename T = void> class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool await_ready() const noexcept { return false; }
    template <typename P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        m_handle.promise().job = parent.promise().job;
        m_handle.promise().continuation = parent;
        return m_handle;
    }
    T await_resume() {
        auto& p = m_handle.promise();
        if (p.error) {
            std::rethrow_exception(p.error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*p.value);
        }
    }

private:
    explicit Task(Handle h) : m_handle(h) {}
    void reset() {
        if (m_handle) {
            m_handle.destroy();
            m_handle = {};
        }
    }
    Handle m_handle;
};

/// The tasks of one owner. Spawn, and destroy the scope, on the engine thread (or after the engine
/// has stopped): a scope's end destroys every task of it that is still waiting, so nothing resumes
/// into an owner that is gone.
class TaskScope {
public:
    TaskScope() = default;
    ~TaskScope() { cancelAll(); }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    /// Starts task as a task of its own, first resumed from the scheduler's queue (never inline).
    /// An error escaping it is reported through Scheduler::reportError, as for any engine task.
    /// onDone runs on the engine when it ends (not when it is cancelled).
    void spawn(Scheduler& scheduler, Task<void> task, std::function<void()> onDone = {});
    /// Destroys every unfinished task of the scope.
    void cancelAll();
    /// Tasks started and not yet ended.
    std::size_t running();

private:
    std::vector<std::shared_ptr<JobState>> m_jobs;
};

/// Awaits a callback-style operation: start(done) begins it, and done(value) -- called once, from
/// any thread, possibly before start returns -- resumes the awaiting task on the engine with value.
template <typename T> class CallbackAwaiter {
public:
    using Done = std::function<void(T)>;
    explicit CallbackAwaiter(std::function<void(Done)> start) : m_start(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    template <typename P> void await_suspend(std::coroutine_handle<P> h) {
        std::shared_ptr<JobState> job = h.promise().job;
        m_start([this, job, h](T value) mutable {
            job->scheduler.post([this, job, h, value = std::move(value)]() mutable {
                // The task may have been cancelled while the operation ran.
                if (job->finished) {
                    return;
                }
                m_value.emplace(std::move(value));
                h.resume();
            });
        });
    }
    T await_resume() { return std::move(*m_value); }

private:
    std::function<void(Done)> m_start;
    std::optional<T> m_value;
};

/// The result of a call made elsewhere: its value or the error it ended with.
template <typename R> struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};

/// Awaits an Outcome and hands the awaiting task its value, or rethrows its error there.
template <typename R> class OutcomeAwaiter : public CallbackAwaiter<Outcome<R>> {
public:
    using CallbackAwaiter<Outcome<R>>::CallbackAwaiter;
    R await_resume() {
        Outcome<R> outcome = CallbackAwaiter<Outcome<R>>::await_resume();
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        return std::move(*outcome.value);
    }
};

/// Lets the engine run whatever is queued before the task goes on (a yield on the engine).
inline CallbackAwaiter<bool> yieldToEngine() {
    return CallbackAwaiter<bool>([](CallbackAwaiter<bool>::Done done) { done(true); });
}

/// Waits for d on the scheduler's clock without holding up the engine.
CallbackAwaiter<bool> sleepFor(Scheduler& scheduler, std::chrono::milliseconds d);

} // namespace corvel
