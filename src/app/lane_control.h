// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/worker_pool.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace corvel {

/// The lane-control threads: every barrier command runs on its lane's own thread, one at a time
/// in the order asked, whether it comes from the screen (F1..F8, the gate buttons) or from an
/// engine task. So a barrier opens at once whatever the engine is doing, an "open" asked before a
/// "close" is never overtaken by it, and a camera call that hangs holds up only its own lane.
/// Lane 0 (and any number outside 1..kLanes) is a queue of its own for commands of no lane.
class LaneControl {
public:
    using Command = std::function<void()>;
    static constexpr int kLanes = 8;

    LaneControl() = default;
    ~LaneControl();
    LaneControl(const LaneControl&) = delete;
    LaneControl& operator=(const LaneControl&) = delete;

    /// Queues a command behind the lane's earlier ones. Any thread; never waits.
    void submit(int lane, Command command);
    /// Queues a command unless one with the same key is still waiting for its turn on this lane:
    /// a key held down, or pressed again and again while its camera hangs, stays one command.
    /// Gives whether it was queued. Any thread; never waits.
    bool submitOnce(int lane, int key, Command command);
    /// For an engine task that needs the command's result: runs fn on the lane's thread in turn
    /// and resumes the task with what it returned.
    template <typename Fn> auto run(int lane, Fn fn) { return thread(lane).run(std::move(fn)); }
    /// Ends the threads after the commands under way (bounded, for all of them together); later
    /// commands are dropped. Gives whether every thread ended in time.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

private:
    /// The lane's thread, started at its first command.
    WorkerPool& thread(int lane);

    std::mutex m_mutex;
    bool m_stopped = false;
    bool m_allEnded = true; ///< what the first stop() found
    std::array<std::unique_ptr<WorkerPool>, kLanes + 1> m_threads;
    /// (lane, key) of the submitOnce commands not yet started.
    struct Waiting {
        std::mutex mutex;
        std::set<std::pair<int, int>> keys;
    };
    std::shared_ptr<Waiting> m_waiting = std::make_shared<Waiting>();
    /// After stop(): stands in for every lane and runs nothing.
    std::unique_ptr<WorkerPool> m_stoppedPool;
};

} // namespace corvel
