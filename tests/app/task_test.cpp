// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "app/manual_scheduler.h"
#include "app/prompter.h"
#include "app/strand.h"
#include "app/task.h"
#include "app/worker_pool.h"
#include "support/scripted_prompter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

/// A blocking call that ends only when the test lets it: a cloud that does not answer.
class Gate {
public:
    // Counts the caller in, blocks until the gate is open, then counts it out and hands the value
    // back. The gate does not close again, so later callers pass straight through.
    std::string pass(std::string value) {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        // One condition variable serves both the blocked callers and the test waiting on their
        // number, so everyone is woken and checks its own condition; waking just one could pick
        // the wrong waiter.
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        --m_waiting;
        m_changed.notify_all();
        return value;
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Lets a test go on only once a worker is really inside the blocking call. The 10-second limit
    // turns a call that never arrives into a failure instead of a hang.
    bool waitForCallers(int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_waiting >= n; });
    }
    /// Every caller has left.
    bool waitDrained() {
        // This also holds before anybody has come in, so it says something only after
        // waitForCallers has succeeded.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_waiting == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

Task<int> twice(int n) {
    co_return n * 2;
}

// The co_return is never reached, but it makes the function a coroutine: the error is raised in
// the coroutine's body and reaches the caller through the task. Without it, the call itself would
// throw before a task existed.
Task<std::string> failing() {
    throw std::runtime_error("reply unreadable");
    co_return "";
}

TEST(Task, AwaitsNestedTasksAndWorkersAndResumesOnTheScheduler) {
    ManualScheduler scheduler;
    WorkerPool workers(2);
    TaskScope scope;
    std::vector<std::string> log;
    std::thread::id resumedOn;
    auto body = [](ManualScheduler&, WorkerPool& pool, std::vector<std::string>& out,
                   std::thread::id& where) -> Task<void> {
        out.push_back(std::to_string(co_await twice(21)));
        // The pool's function runs on a worker and returns that thread's id, while the line after
        // the co_await runs on the scheduler's thread again; comparing the two shows the switch
        // back.
        const std::thread::id worker = co_await pool.run([] { return std::this_thread::get_id(); });
        where = std::this_thread::get_id();
        out.push_back(worker == where ? "same thread" : "worker thread");
        try {
            co_await failing();
        } catch (const std::exception& e) {
            out.push_back(e.what());
        }
        // The worker's exception comes out of this co_await. Nothing here catches it, so the body
        // ends, the next line is skipped and the error goes to the scheduler's list.
        const std::string thrown =
            co_await pool.run([]() -> std::string { throw std::runtime_error("no route"); });
        out.push_back("not reached " + thrown);
    };
    bool ended = false;
    // The callback must also fire when the task ends by an exception, as this one does; otherwise
    // runUntil below would not see the end.
    scope.spawn(scheduler, body(scheduler, workers, log, resumedOn), [&] { ended = true; });
    EXPECT_TRUE(log.empty()) << "a spawned task starts from the queue, not inline";
    ASSERT_TRUE(scheduler.runUntil([&] { return ended; }));
    EXPECT_EQ(log, (std::vector<std::string>{"42", "worker thread", "reply unreadable"}));
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
    EXPECT_EQ(scheduler.errors(), std::vector<std::string>{"no route"})
        << "an escaped error is shown, not lost";
}

TEST(Task, AScopeThatGoesCancelsItsWaitingTasksAndTheirLateResults) {
    ManualScheduler scheduler;
    WorkerPool workers(1);
    Gate cloud;
    bool resumed = false;
    {
        TaskScope scope;
        auto body = [](WorkerPool& pool, Gate& gate, bool& after) -> Task<void> {
            co_await pool.run([&gate] { return gate.pass("reply"); });
            after = true;
        };
        scope.spawn(scheduler, body(workers, cloud, resumed));
        // Runs the body up to its co_await, which hands the call to the worker.
        scheduler.runPending();
        // Without this wait the scope could go before the worker had picked up the call, and no
        // late reply would be tested.
        ASSERT_TRUE(cloud.waitForCallers(1));
        EXPECT_EQ(scope.running(), 1u);
    }
    // The reply arrives after the owner has gone: it is dropped (and the frame was freed, which
    // the address sanitizer checks).
    cloud.open();
    // The pool is stopped after the gate opens, so the worker can finish first and a late delivery
    // would already be queued when runPending looks for it.
    workers.stop();
    scheduler.runPending();
    EXPECT_FALSE(resumed);
}

TEST(Strand, RunsOneLanesTasksInOrderWhileOtherLanesGoOn) {
    ManualScheduler scheduler;
    WorkerPool workers(4);
    Gate lane1Cloud;
    Strand lane1(scheduler);
    Strand lane2(scheduler);
    std::vector<std::string> log;
    auto report = [&](std::string name, bool hangs) {
        // Posting hands over a function that makes the task when its turn comes. It copies name
        // and hangs, because report's parameters are gone by then, and passes everything to the
        // inner coroutine as arguments.
        return [&, name, hangs]() -> Task<void> {
            return [](std::string n, bool h, WorkerPool& pool, Gate& gate,
                      std::vector<std::string>& out) -> Task<void> {
                out.push_back(n + " start");
                if (h) {
                    co_await pool.run([&gate] { return gate.pass("ok"); });
                }
                out.push_back(n + " end");
            }(name, hangs, workers, lane1Cloud, log);
        };
    };
    lane1.post(report("1a", true));
    lane1.post(report("1b", false));
    lane2.post(report("2a", false));
    lane2.post(report("2b", false));
    // A task counts as pending until it has ended, not just started: the log expected below
    // already holds "2b end".
    ASSERT_TRUE(scheduler.runUntil([&] { return lane2.pending() == 0; }));
    EXPECT_EQ(log, (std::vector<std::string>{"1a start", "2a start", "2a end", "2b start", "2b end"}))
        << "lane 2 is reported while lane 1 waits, and lane 1's next car waits its turn";
    lane1Cloud.open();
    ASSERT_TRUE(scheduler.runUntil([&] { return lane1.pending() == 0; }));
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{"1a end", "1b start", "1b end"}));
}

TEST(Strand, GoesOnWhenShowingATasksErrorFailsToo) {
    // The reporter throws as well, so a strand that freed its turn only after a successful report
    // would stick at the first failure.
    int reports = 0;
    ManualScheduler scheduler([&](const std::string&) {
        ++reports;
        throw std::runtime_error("the error box could not be shown");
    });
    Strand strand(scheduler);
    std::vector<std::string> ran;
    // The coroutine takes what it uses as arguments: a capturing coroutine lambda would outlive
    // its captures.
    auto step = [](std::vector<std::string>& into, std::string name, bool fail) -> Task<void> {
        into.push_back(name);
        if (fail) {
            throw std::runtime_error("a passage failed");
        }
        co_return;
    };
    // The first task fails inside its coroutine, after logging its name. The second is a plain
    // function without a co_ keyword, so it throws while the strand is still asking for the task.
    // Each gives one report, and the third must still run.
    strand.post([&] { return step(ran, "first", true); });
    strand.post([]() -> Task<void> { throw std::runtime_error("not even made"); });
    strand.post([&] { return step(ran, "next", false); });
    scheduler.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "next"}));
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(strand.pending(), 0u);
}

TEST(Strand, HandsOverFromOtherThreadsInTheOrderPosted) {
    EngineLoop engine;
    Strand lane(engine);
    std::vector<int> seen;
    std::promise<void> done;
    std::thread camera([&] {
        for (int i = 0; i < 100; ++i) {
            lane.post([&seen, i]() -> Task<void> {
                return [](std::vector<int>& out, int n) -> Task<void> {
                    out.push_back(n);
                    // Giving way in the middle of each task sends the strand back through the
                    // engine's queue, so the order must hold across many turns and not just within
                    // one run.
                    co_await yieldToEngine();
                }(seen, i);
            });
        }
        // Posted last on the same lane, this fires only after the 100 others are done, so seen can
        // be read without a lock once the future is ready.
        lane.post([&done]() -> Task<void> {
            return [](std::promise<void>& d) -> Task<void> {
                d.set_value();
                co_return;
            }(done);
        });
    });
    camera.join();
    done.get_future().wait();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
    // The strand goes before the engine stops; nothing of it may run after.
    engine.invoke([&] {});
}

TEST(Task, SleepsAndAsksWithoutHoldingUpTheEngine) {
    ManualScheduler scheduler;
    test::ScriptedPrompter prompter;
    // Held questions stay unanswered until answerHeld, which stands in for an operator who takes a
    // while.
    prompter.holdQuestions();
    TaskScope scope;
    std::vector<std::string> log;
    auto body = [](ManualScheduler& s, Prompter& p, std::vector<std::string>& out) -> Task<void> {
        co_await sleepFor(s, 1000ms);
        out.push_back("slept");
        Question question{std::string(), std::string("确定放行吗？"), {std::string("是"), std::string("否")}};
        const std::size_t answer = co_await askOperator(p, std::move(question));
        out.push_back("answer " + std::to_string(answer));
    };
    scope.spawn(scheduler, body(scheduler, prompter, log));
    int ticks = 0;
    scheduler.startTimer(500ms, [&] { ++ticks; });
    // One millisecond short of the sleep, nothing may have resumed; the next step lands exactly on
    // 1000 ms.
    scheduler.advance(999ms);
    EXPECT_TRUE(log.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(log, std::vector<std::string>{"slept"});
    // The box stays open; the clock goes on.
    scheduler.advance(5000ms);
    // 999 + 1 + 5000 is 6000 ms, which makes 12 ticks of 500 ms, ten of them while the question
    // was open.
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(prompter.heldCount(), 1u);
    ASSERT_TRUE(prompter.answerHeld(0));
    scheduler.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"slept", "answer 0"}));
}

TEST(WorkerPool, StopIsBoundedByAHangingCallAndDropsItsResult) {
    ManualScheduler scheduler;
    // Held by pointer so that the pool can be destroyed while the scope and its waiting task live
    // on.
    auto pool = std::make_unique<WorkerPool>(1);
    Gate never;
    TaskScope scope;
    bool resumed = false;
    auto body = [](WorkerPool& p, Gate& g, bool& after) -> Task<void> {
        co_await p.run([&g] { return g.pass("late"); });
        after = true;
    };
    scope.spawn(scheduler, body(*pool, never, resumed));
    scheduler.runPending();
    ASSERT_TRUE(never.waitForCallers(1));
    // False means the time ran out with a thread still in its call; stop returns all the same, so
    // shutting down cannot be held up by a server that does not answer.
    EXPECT_FALSE(pool->stop(50ms)) << "the call still hangs";
    never.open(); // the abandoned thread ends on its own and delivers nothing
    // The abandoned thread still uses the gate, a local of this test, so it has to leave before
    // the gate is destroyed.
    ASSERT_TRUE(never.waitDrained());
    // The pool goes before the queue is run, so a late result that still tried to resume the task
    // would show up here.
    pool.reset();
    scheduler.runPending();
    EXPECT_FALSE(resumed);
}

} // namespace
} // namespace corvel
