// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "app/lane_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvel {
namespace {

TEST(LaneControl, RunsCommandsFromScreenAndEngineInOrderWhileTheEngineIsHeldUp) {
    // Made first so it goes last: the engine may still be inside a submit when a command ran.
    LaneControl control;
    EngineLoop engine;
    std::mutex mutex;
    std::vector<std::string> ran;
    std::map<int, std::set<std::thread::id>> threads;
    auto command = [&](int lane, std::string name) {
        return [&, lane, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            threads[lane].insert(std::this_thread::get_id());
        };
    };
    // The engine is stuck in a long task.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine.post([released] { released.wait(); });
    engine.post([&] { control.submit(1, command(1, "engine: open lane 1 again")); });

    // F1 pressed twice and the close button of lane 3: straight from the screen thread.
    control.submit(1, command(1, "F1: open lane 1"));
    control.submit(1, command(1, "F1: close lane 1"));
    control.submit(3, command(3, "closegate3: close lane 3"));
    std::promise<void> screenDone;
    control.submit(1, [&] { screenDone.set_value(); });
    // They run although the engine has not moved.
    EXPECT_EQ(screenDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    release.set_value();
    std::promise<void> all;
    engine.post([&] { control.submit(1, [&] { all.set_value(); }); });
    all.get_future().wait();
    std::promise<void> lane3;
    control.submit(3, [&] { lane3.set_value(); });
    lane3.get_future().wait();
    std::lock_guard lock(mutex);
    std::vector<std::string> lane1;
    std::copy_if(ran.begin(), ran.end(), std::back_inserter(lane1),
                 [](const std::string& name) { return name.ends_with("lane 1") || name.ends_with("again"); });
    EXPECT_EQ(lane1,
              (std::vector<std::string>{"F1: open lane 1", "F1: close lane 1", "engine: open lane 1 again"}));
    ASSERT_EQ(threads[1].size(), 1u) << "one thread runs a lane's commands";
    ASSERT_EQ(threads[3].size(), 1u);
    EXPECT_NE(*threads[1].begin(), *threads[3].begin()) << "each lane has its own";
    EXPECT_EQ(threads[1].count(std::this_thread::get_id()), 0u);
}

TEST(LaneControl, ALaneThatHangsHoldsUpNoOtherLaneAndItsRepeatedKeyStaysOneCommand) {
    LaneControl control;
    std::promise<void> unhang;
    std::shared_future<void> unhung = unhang.get_future().share();
    std::promise<void> hanging;
    // Lane 1's camera call hangs.
    control.submit(1, [&, unhung] {
        hanging.set_value();
        unhung.wait();
    });
    hanging.get_future().wait();

    // F1 held down meanwhile: thirty presses, one command waits.
    std::atomic<int> lane1Opens = 0;
    int queued = 0;
    for (int press = 0; press < 30; ++press) {
        queued += control.submitOnce(1, 0, [&] { ++lane1Opens; }) ? 1 : 0;
    }
    EXPECT_EQ(queued, 1);

    // Lane 2's key goes through at once.
    std::promise<void> lane2;
    EXPECT_TRUE(control.submitOnce(2, 0, [&] { lane2.set_value(); }));
    EXPECT_EQ(lane2.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    unhang.set_value();
    std::promise<void> lane1Done;
    control.submit(1, [&] { lane1Done.set_value(); });
    lane1Done.get_future().wait();
    EXPECT_EQ(lane1Opens.load(), 1);
    // Once it has run, the next press is a command again.
    std::promise<void> again;
    EXPECT_TRUE(control.submitOnce(1, 0, [&] { again.set_value(); }));
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(LaneControl, StopIsBoundedWhileALaneHangsAndDropsLaterCommands) {
    LaneControl control;
    std::promise<void> unhang;
    std::shared_future<void> unhung = unhang.get_future().share();
    std::promise<void> hanging;
    control.submit(4, [&, unhung] {
        hanging.set_value();
        unhung.wait();
    });
    hanging.get_future().wait();
    std::atomic<bool> ran = false;
    control.submit(2, [] {});
    EXPECT_FALSE(control.stop(std::chrono::milliseconds(100))) << "lane 4 is still in its call";
    control.submit(2, [&] { ran = true; });
    EXPECT_FALSE(control.submitOnce(5, 0, [&] { ran = true; }) && ran);
    unhang.set_value();
    EXPECT_FALSE(ran.load());
}

} // namespace
} // namespace corvel
