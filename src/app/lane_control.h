// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/worker_pool.h"

#include <functional>

namespace corvel {

/// The lane-control thread: every barrier command runs here, one at a time in the order asked,
/// whether it comes from the screen (F1..F8, the gate buttons) or from an engine task. So a
/// barrier opens at once whatever the engine is doing, and an "open" asked before a "close" is
/// never overtaken by it.
class LaneControl {
public:
    using Command = std::function<void()>;

    LaneControl() = default;
    LaneControl(const LaneControl&) = delete;
    LaneControl& operator=(const LaneControl&) = delete;

    /// Queues a command behind those already asked. Any thread; never waits.
    void submit(Command command);
    /// For an engine task that needs the command's result: runs fn on the lane-control thread in
    /// turn and resumes the task with what it returned.
    template <typename Fn> auto run(Fn fn) { return m_thread.run(std::move(fn)); }
    /// Ends the thread after the command under way (bounded); later commands are dropped.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) {
        return m_thread.stop(bound);
    }

private:
    WorkerPool m_thread{1};
};

} // namespace corvel
