// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "app/manual_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

// The tasks come from the test's thread and append to a plain vector, which works only because one
// engine thread runs them one after another.
TEST(EngineLoop, RunsTasksInOrderOnItsOwnThreadAndSurvivesErrors) {
    std::vector<std::string> errors;
    std::mutex errorsMutex;
    EngineLoop engine([&](const std::string& e) {
        std::lock_guard lock(errorsMutex);
        errors.push_back(e);
    });
    std::vector<int> order;
    std::thread::id engineThread;
    for (int i = 0; i < 100; ++i) {
        engine.post([&order, i] { order.push_back(i); });
    }
    // This task is queued between the numbered ones and the invoke, so the invoke can only run if
    // the loop outlives the exception.
    engine.post([] { throw std::runtime_error("database is locked"); });
    // An invoke returns after its task has run. Being last in the queue, it also marks the end of
    // all earlier posts, so order and engineThread can be read below without a lock.
    engine.invoke([&] { engineThread = std::this_thread::get_id(); });

    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_NE(engineThread, std::this_thread::get_id());
    std::lock_guard lock(errorsMutex);
    EXPECT_EQ(errors, std::vector<std::string>{"database is locked"});
}

TEST(EngineLoop, PeriodicTimerTicksUntilStoppedFromItsOwnCallback) {
    EngineLoop engine;
    std::promise<int> done;
    int ticks = 0;
    TimerId id = 0;
    engine.invoke([&] {
        // Starting the timer inside an engine task means id is assigned before the first tick can
        // read it, as the tick has to wait for this task to end.
        id = engine.startTimer(1ms, [&] {
            if (++ticks == 3) {
                engine.stopTimer(id);
                done.set_value(ticks);
            }
        });
    });
    EXPECT_EQ(done.get_future().get(), 3);
    // A stopped timer stays stopped: a later timer, due after several of its periods, sees no new tick.
    std::promise<int> later;
    // Ten milliseconds cover about ten of the old periods, so a timer that was still alive would
    // have raised the count above 3.
    engine.invoke([&] { engine.singleShot(10ms, [&] { later.set_value(ticks); }); });
    EXPECT_EQ(later.get_future().get(), 3);
}

TEST(EngineLoop, TimersFireBetweenTasksOfABusyQueue) {
    EngineLoop engine;
    std::vector<std::string> log;
    std::promise<void> flooded;
    TimerId clock = 0;
    engine.invoke([&] { clock = engine.startTimer(2ms, [&] { log.push_back("tick"); }); });
    // A queue that stays full for well over a timer period: each task takes a millisecond.
    for (int i = 0; i < 200; ++i) {
        // The task spins to keep the engine thread occupied. 200 tasks of 1 ms leave room for
        // about 100 ticks of 2 ms; the test asks for more than 10, which leaves a wide margin on a
        // slow machine.
        engine.post([&log] {
            const auto until = std::chrono::steady_clock::now() + 1ms;
            while (std::chrono::steady_clock::now() < until) {
            }
            log.push_back("task");
        });
    }
    // Queued behind the 200 tasks, this stops the clock only after the last of them.
    engine.post([&] {
        engine.stopTimer(clock);
        flooded.set_value();
    });
    flooded.get_future().wait();
    // The log has no lock, so the engine is stopped before it is read here.
    engine.stop();
    const auto lastTask = std::find(log.rbegin(), log.rend(), "task");
    const auto firstTick = std::find(log.begin(), log.end(), "tick");
    ASSERT_NE(firstTick, log.end());
    // The right side turns the reverse iterator into a forward index. For {task, tick, task} it is
    // 3 - 0 - 1 = 2, and the first tick at 1 lies before it.
    EXPECT_LT(firstTick - log.begin(), log.rend() - lastTask - 1)
        << "the clock ticked while the queue was busy";
    EXPECT_GT(std::count(log.begin(), log.end(), "tick"), 10);
}

TEST(EngineLoop, InvokeAfterOrDuringStopReturnsInsteadOfWaiting) {
    EngineLoop engine;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // The engine stops itself once the gate opens; the invoke is queued behind that or refused.
    engine.post([&engine, open] {
        open.wait();
        engine.stop();
    });
    // The invoke may get in before the stop or after it, depending on the threads. Both must give
    // false; if it waited for a task that will not run, get() would hang.
    auto pending = std::async(std::launch::async, [&] { return engine.invoke([] {}); });
    gate.set_value();
    EXPECT_FALSE(pending.get());
    EXPECT_FALSE(engine.invoke([] { FAIL() << "ran after stop"; }));
}

TEST(ManualScheduler, CatchesAnErrorEscapingATaskAsTheEngineDoes) {
    std::vector<std::string> shown;
    ManualScheduler s([&](const std::string& e) { shown.push_back(e); });
    bool after = false;
    s.post([] { throw std::runtime_error("database is locked"); });
    s.post([&] { after = true; });
    s.startTimer(10ms, [] { throw std::runtime_error("tick failed"); });
    // The two queued tasks run before the timer that falls due at exactly 10 ms, which fixes the
    // order of the messages.
    s.advance(10ms);
    EXPECT_TRUE(after);
    EXPECT_EQ(shown, (std::vector<std::string>{"database is locked", "tick failed"}));
    EXPECT_EQ(s.errors(), shown);
}

TEST(ManualScheduler, FiresTimersInTimeOrderOnlyWhenAdvanced) {
    ManualScheduler s;
    std::vector<std::string> log;
    s.startTimer(1000ms, [&] { log.push_back("Timer1"); });
    s.startTimer(1500ms, [&] { log.push_back("InoutTimer"); });
    TimerId once = s.singleShot(2500ms, [&] { log.push_back("once"); });
    s.post([&] { log.push_back("task"); });
    EXPECT_TRUE(log.empty());

    s.advance(3000ms);
    // Timer1 is due at 1000, 2000 and 3000, InoutTimer at 1500 and 3000, the single shot at 2500.
    // At 3000 both periodic timers are due and the one started first goes first.
    EXPECT_EQ(log, (std::vector<std::string>{"task", "Timer1", "InoutTimer", "Timer1", "once", "Timer1",
                                             "InoutTimer"}));
    EXPECT_EQ(s.timerCount(), 2u) << "the single shot removed itself";
    s.stopTimer(once); // stopping an ended timer is harmless
    EXPECT_EQ(s.now() - EngineClock::time_point{}, 3000ms);
}

TEST(ManualScheduler, TasksPostedByATimerRunBeforeTheNextTick) {
    ManualScheduler s;
    std::vector<int> log;
    int n = 0;
    s.startTimer(10ms, [&] {
        ++n;
        // The copy of n keeps this tick's number. The task runs after the callback has returned
        // but before the tick at 20 ms, although a single advance covers both.
        s.post([&log, n] { log.push_back(n * 10); });
        log.push_back(n);
    });
    s.advance(20ms);
    EXPECT_EQ(log, (std::vector<int>{1, 10, 2, 20}));
}

} // namespace
} // namespace corvel
