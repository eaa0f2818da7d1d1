// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/op_log_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"

namespace corvel {

namespace {

// Reads pages of OP_LOG and appends to it. One select text, fixed at construction from the
// database's dialect, serves the page readers, and the binder fills an entry from it by position.
// Pages are reached by number or from the id of the last row seen. An insert takes its time from
// the repository's clock, not from the caller.
std::string selectEntries(const Dialect& dialect) {
    return "SELECT id, coalesce(ip,''), coalesce(sn,''), coalesce(plate,''), coalesce(lane,''), " +
           dialect.timeText("create_time") +
           ", coalesce(worker_id,''), coalesce(other,''), coalesce(op,'') FROM OP_LOG ";
}

// Must keep the column order of selectEntries(), where other comes before op.
void bindEntry(soci::statement& statement, OpLogEntry& row) {
    store_detail::intoFields(statement, row.id, row.ip, row.sn, row.plate, row.lane, row.create_time,
                             row.worker_id, row.other, row.op);
}

} // namespace

// The database is held by reference and must outlive the repository.
OpLogRepository::OpLogRepository(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)), m_select(selectEntries(database.dialect())) {}

std::vector<OpLogEntry> OpLogRepository::newestPage() {
    return page(1);
}

std::vector<OpLogEntry> OpLogRepository::page(long long p) {
    return store_detail::fetchPage<OpLogEntry>(m_database.session(), m_select, bindEntry, p);
}

std::vector<OpLogEntry> OpLogRepository::pageBelow(long long id) {
    return store_detail::fetchPageBelow<OpLogEntry>(m_database.session(), m_select, bindEntry, id);
}

long long OpLogRepository::insertAction(const std::string& ip, const std::string& sn,
                                        const std::string& plate, const std::string& lane,
                                        const std::string& worker, const std::string& op) {
    const std::string now = m_clock();
    soci::session& sql = m_database.session();
    // The column other is not written here, so it takes the table's default.
    return store_detail::insertRow(sql, "OP_LOG",
                                   "INSERT INTO OP_LOG (ip, sn, plate, lane, create_time, worker_id, op) "
                                   "VALUES (:ip, :sn, :plate, :lane, :now, :worker, :op)",
                                   ip, sn, plate, lane, now, worker, op);
}

} // namespace corvel
