// SPDX-License-Identifier: GPL-3.0-or-later
#include "offline/offline_records.h"

#include "store/database.h"

#include <soci/soci.h>

namespace corvel {

// Stores passages and operator actions, outlasting locks held elsewhere. Both Add methods pack
// their insert into a closure for whenFree, which runs it, lets databaseBusy judge an exception by
// its text, and either rethrows or sleeps on the scheduler and runs it again. Attempts are not
// limited, so the awaiting task ends only when the insert succeeds or fails for another reason.
bool databaseBusy(const std::exception& error) {
    // The sqlite backend's error type is not reliably visible across the library boundary, so
    // the engine's own wording is what tells a held lock apart.
    const std::string text = error.what();
    return text.find("database is locked") != std::string::npos ||
           text.find("database table is locked") != std::string::npos ||
           text.find("database is busy") != std::string::npos;
}

OfflineRecords::OfflineRecords(Database& database, Scheduler& scheduler, LocalClock clock,
                               std::chrono::milliseconds retry)
    : m_scheduler(scheduler), m_retry(retry), m_passages(database, clock), m_actions(database, clock),
      m_cards(database, clock) {}

Task<void> OfflineRecords::whenFree(std::function<void()> write, BusyNotice busy) {
    for (;;) {
        bool locked = false;
        try {
            write();
            co_return;
        } catch (const std::exception& error) {
            if (!databaseBusy(error)) {
                throw;
            }
            // A handler may not contain co_await, so the flag carries the case out of the catch
            // block to the sleep below.
            locked = true;
        }
        if (locked && busy) {
            busy();
        }
        co_await sleepFor(m_scheduler, m_retry);
    }
}

Task<void> OfflineRecords::AddPassageRecord(Passage passage, BusyNotice busy) {
    // The closure owns a copy of the passage, so each retry inserts the same values.
    std::function<void()> write = [this, passage] { m_passages.insertPassage(passage); };
    co_await whenFree(write, std::move(busy));
}

Task<void> OfflineRecords::AddActionRecord(std::string ip, std::string plate, std::string worker,
                                           std::string op, BusyNotice busy) {
    std::function<void()> write = [this, ip, plate, worker, op] {
        m_actions.insertAction(ip, "", plate, "", worker, op);
    };
    co_await whenFree(write, std::move(busy));
}

} // namespace corvel
