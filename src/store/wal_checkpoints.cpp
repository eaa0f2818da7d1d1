// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/wal_checkpoints.h"

#include "store/database.h"

#include <soci/soci.h>

#include <atomic>

namespace corvel {

struct WalCheckpoints::Side {
    std::filesystem::path programFolder;
    std::chrono::milliseconds busyWait;
    /// Worker only, one checkpoint at a time (see running).
    std::unique_ptr<Database> database;
    std::atomic<bool> running{false};
    std::atomic<int> done{0};
};

WalCheckpoints::WalCheckpoints(Database& writer, Scheduler& scheduler, WorkerPool& workers,
                               std::filesystem::path programFolder, std::chrono::milliseconds busyWait,
                               std::chrono::milliseconds interval)
    : m_scheduler(scheduler), m_workers(workers), m_side(std::make_shared<Side>()) {
    m_side->programFolder = std::move(programFolder);
    m_side->busyWait = busyWait;
    if (writer.backend() != Backend::Sqlite) {
        return; // the shared server keeps its own log
    }
    writer.session() << "PRAGMA wal_autocheckpoint = 0";
    m_timer = m_scheduler.startTimer(interval, [this] { start(); });
}

WalCheckpoints::~WalCheckpoints() {
    m_scheduler.stopTimer(m_timer);
}

int WalCheckpoints::done() const {
    return m_side->done.load();
}

void WalCheckpoints::start() {
    if (m_side->running.exchange(true)) {
        return;
    }
    m_workers.submit([side = m_side](const WorkerPool::Delivery&) {
        try {
            if (!side->database) {
                side->database = std::make_unique<Database>(side->programFolder, side->busyWait);
            }
            side->database->session() << "PRAGMA wal_checkpoint(PASSIVE)";
            ++side->done;
        } catch (const std::exception&) {
            // Nothing for the attendant to do: the next tick tries again on a new connection,
            // and meanwhile the log only grows.
            side->database.reset();
        }
        side->running = false;
    });
}

} // namespace corvel
