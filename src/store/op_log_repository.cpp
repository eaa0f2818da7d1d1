// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/op_log_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/statement_values.h"

namespace corvel {

namespace {

const std::string kSelect =
    "SELECT id, coalesce(ip,''), coalesce(sn,''), coalesce(plate,''), coalesce(lane,''), "
    "coalesce(create_time,''), coalesce(worker_id,''), coalesce(other,''), "
    "coalesce(op,'') FROM OP_LOG ";

void bindEntry(soci::statement& statement, OpLogEntry& row) {
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(row.ip));
    statement.exchange(soci::into(row.sn));
    statement.exchange(soci::into(row.plate));
    statement.exchange(soci::into(row.lane));
    statement.exchange(soci::into(row.create_time));
    statement.exchange(soci::into(row.worker_id));
    statement.exchange(soci::into(row.other));
    statement.exchange(soci::into(row.op));
}

} // namespace

OpLogRepository::OpLogRepository(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)) {}

std::vector<OpLogEntry> OpLogRepository::newestPage() {
    return page(1);
}

std::vector<OpLogEntry> OpLogRepository::page(long long p) {
    return store_detail::fetchRows<OpLogEntry>(m_database.session(),
                                               kSelect + "ORDER BY id DESC LIMIT :limit OFFSET :offset",
                                               bindEntry, kPageSize, pageOffset(p));
}

long long OpLogRepository::insertAction(const std::string& ip, const std::string& sn,
                                        const std::string& plate, const std::string& lane,
                                        const std::string& worker, const std::string& op) {
    const std::string now = m_clock();
    soci::session& sql = m_database.session();
    store_detail::execute(sql,
                          "INSERT INTO OP_LOG (ip, sn, plate, lane, create_time, worker_id, op) "
                          "VALUES (:ip, :sn, :plate, :lane, :now, :worker, :op)",
                          ip, sn, plate, lane, now, worker, op);
    return store_detail::lastInsertId(sql, "OP_LOG");
}

} // namespace corvel
