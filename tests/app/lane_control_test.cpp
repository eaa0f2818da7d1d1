// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "app/lane_control.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvel {
namespace {

TEST(LaneControl, RunsCommandsFromScreenAndEngineInOrderWhileTheEngineIsHeldUp) {
    EngineLoop engine;
    LaneControl control;
    std::mutex mutex;
    std::vector<std::string> ran;
    std::set<std::thread::id> threads;
    auto command = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            threads.insert(std::this_thread::get_id());
        };
    };
    // The engine is stuck in a long task (a camera call that hangs, say).
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine.post([released] { released.wait(); });
    engine.post([&] { control.submit(command("engine: open lane 2")); });

    // F1 pressed twice and the gate button of lane 3: straight from the screen thread.
    control.submit(command("F1: open lane 1"));
    control.submit(command("F1: open lane 1 again"));
    std::promise<void> screenDone;
    control.submit([&] { screenDone.set_value(); });
    control.submit(command("gate3: close lane 3"));
    // They run although the engine has not moved.
    EXPECT_EQ(screenDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    release.set_value();
    std::promise<void> all;
    engine.post([&] { control.submit([&] { all.set_value(); }); });
    all.get_future().wait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"F1: open lane 1", "F1: open lane 1 again",
                                             "gate3: close lane 3", "engine: open lane 2"}));
    EXPECT_EQ(threads.size(), 1u) << "one thread runs them all";
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

} // namespace
} // namespace corvel
