// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"

#include <chrono>
#include <functional>
#include <string>

namespace corvel {

class Database;

/// Adds one chunk of the passages written before the index of plate pieces existed (the rows
/// below PLATE_GRAM_BACKLOG.below) to that index, the newest of them first, in one transaction.
/// Gives false once nothing is left (and the backlog is gone). Throws with the database's text.
bool indexOlderPlates(Database& database, long long rows);

/// Passages still waiting for indexOlderPlates(), counted by id (an upper bound): 0 when none.
long long olderPlatesLeft(Database& database);

/// Fills the index of plate pieces for the passages that were there before it, in the background:
/// a timer on the engine indexes a small chunk at a time, so lanes and windows go on between the
/// chunks. Says in the log when it starts, how far it got every tenth, and when it is done. An
/// error stops it (it is said in the log) and the next start of the program goes on from there.
/// The database must outlive it. Engine thread only.
class PlateGramBackfill {
public:
    static constexpr long long kChunkRows = 2000;
    static constexpr std::chrono::milliseconds kInterval{20};

    PlateGramBackfill(Database& database, Scheduler& scheduler, std::function<void(const std::string&)> log,
                      long long chunkRows = kChunkRows, std::chrono::milliseconds interval = kInterval);
    ~PlateGramBackfill();
    PlateGramBackfill(const PlateGramBackfill&) = delete;
    PlateGramBackfill& operator=(const PlateGramBackfill&) = delete;

    /// True once every passage is in the index (or none was waiting).
    bool finished() const { return m_timer == 0; }

private:
    void tick();
    void say(const std::string& text);
    void stop();

    Database& m_database;
    Scheduler& m_scheduler;
    std::function<void(const std::string&)> m_log;
    long long m_chunkRows;
    long long m_total = 0;
    int m_tenthsSaid = 0;
    EngineClock::time_point m_started{};
    TimerId m_timer = 0;
};

} // namespace corvel
