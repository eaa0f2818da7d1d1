// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"
#include "app/worker_pool.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace corvel {

class Database;

/// Takes SQLite's write-ahead-log checkpoints off the connection that writes the passages (each
/// console has one). Left to SQLite, a checkpoint runs inside the commit of whichever passage fills
/// the log past its mark, and that car waits for it. Here a timer hands a passive checkpoint (one that never
/// holds a writer up) to a worker, on a connection of its own; one at a time.
class WalCheckpoints {
public:
    /// Turns off the automatic checkpoints of writer, the connection whose commits must be quick.
    WalCheckpoints(Database& writer, Scheduler& scheduler, WorkerPool& workers,
                   std::filesystem::path programFolder, std::chrono::milliseconds busyWait,
                   std::chrono::milliseconds interval = std::chrono::seconds(10));
    ~WalCheckpoints();
    WalCheckpoints(const WalCheckpoints&) = delete;
    WalCheckpoints& operator=(const WalCheckpoints&) = delete;

    /// Checkpoints run to their end so far. Any thread.
    int done() const;

    /// The worker's side: its connection and whether a checkpoint is under way.
    struct Side;

private:
    void start();

    Scheduler& m_scheduler;
    WorkerPool& m_workers;
    std::shared_ptr<Side> m_side;
    TimerId m_timer = 0;
};

} // namespace corvel
