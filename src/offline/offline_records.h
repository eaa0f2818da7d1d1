// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"
#include "app/task.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/vip_repository.h"

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace corvel {

class Database;

/// True when a statement failed only because another connection or program holds the
/// database's lock for the moment; the same statement succeeds once it lets go.
bool databaseBusy(const std::exception& error);

/// The offline console's tables on its own connection. Engine thread. A write that meets
/// another program's lock is not lost: the writing task waits (without holding the engine)
/// and tries again until the lock clears; any other failure is thrown.
class OfflineRecords {
public:
    /// Told each time a write has to wait for the lock.
    using BusyNotice = std::function<void()>;

    OfflineRecords(Database& database, Scheduler& scheduler, LocalClock clock,
                   std::chrono::milliseconds retry);

    std::vector<InOutRecord> newestRecords() { return m_passages.newestPage(); }
    std::vector<OpLogEntry> newestActions() { return m_actions.newestPage(); }
    /// The newest card of the plate, expired or not.
    std::optional<VipCard> card(const std::string& plate) { return m_cards.monthlyCard(plate); }

    /// Writes one passage (IN_OUT_RECORD) once the database lets it.
    Task<void> AddPassageRecord(Passage passage, BusyNotice busy);
    /// Writes one operator action (OP_LOG) once the database lets it.
    Task<void> AddActionRecord(std::string ip, std::string plate, std::string worker, std::string op,
                               BusyNotice busy);

private:
    Task<void> whenFree(std::function<void()> write, BusyNotice busy);

    Scheduler& m_scheduler;
    std::chrono::milliseconds m_retry;
    InOutRecordRepository m_passages;
    OpLogRepository m_actions;
    VipRepository m_cards;
};

} // namespace corvel
