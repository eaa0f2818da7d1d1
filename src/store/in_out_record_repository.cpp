// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/in_out_record_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/statement_values.h"

namespace corvel {

namespace {

const std::string kSelect =
    "SELECT id, coalesce(ip,''), coalesce(sn,''), coalesce(plate,''), coalesce(lane,''), "
    "coalesce(create_time,''), coalesce(worker_id,''), coalesce(amount,0), "
    "coalesce(paction,''), coalesce(other,''), coalesce(photo,'') FROM IN_OUT_RECORD ";

void bindRecord(soci::statement& statement, InOutRecord& row) {
    store_detail::intoFields(statement, row.id, row.ip, row.sn, row.plate, row.lane, row.create_time,
                             row.worker_id, row.amount, row.paction, row.other, row.photo);
}

} // namespace

InOutRecordRepository::InOutRecordRepository(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)) {}

std::vector<InOutRecord> InOutRecordRepository::newestPage() {
    return page(1);
}

std::vector<InOutRecord> InOutRecordRepository::page(long long p) {
    return store_detail::fetchPage<InOutRecord>(m_database.session(), kSelect, bindRecord, p);
}

std::vector<InOutRecord> InOutRecordRepository::byPlate(const std::string& plate) {
    return store_detail::fetchRows<InOutRecord>(
        m_database.session(), kSelect + "WHERE plate = :plate ORDER BY id DESC LIMIT 100", bindRecord, plate);
}

std::vector<InOutRecord> InOutRecordRepository::byPlateLike(const std::string& text) {
    // The trigram index needs three characters; shorter texts are rare and read the table.
    if (characterCount(text) >= 3) {
        return store_detail::fetchRows<InOutRecord>(
            m_database.session(),
            kSelect + "WHERE id IN (SELECT rowid FROM PLATE_SEARCH WHERE PLATE_SEARCH MATCH :phrase) "
                      "ORDER BY id DESC LIMIT 10",
            bindRecord, phraseQuery(text));
    }
    return store_detail::fetchRows<InOutRecord>(m_database.session(),
                                                kSelect + "WHERE plate LIKE :pattern ESCAPE '\\' "
                                                          "ORDER BY id DESC LIMIT 10",
                                                bindRecord, containsPattern(text));
}

long long InOutRecordRepository::insertPassage(const Passage& passage) {
    const double amount = storedAmount(passage.amount);
    const std::string now = passage.create_time.empty() ? m_clock() : passage.create_time;
    soci::session& sql = m_database.session();
    const std::string columns =
        "INSERT INTO IN_OUT_RECORD (ip, sn, plate, lane, create_time, worker_id, photo, "
        "amount, paction";
    if (passage.other) {
        store_detail::execute(sql,
                              columns + ", other) VALUES (:ip, :sn, :plate, :lane, :now, :worker, :photo, "
                                        ":amount, :paction, :other)",
                              passage.ip, passage.sn, passage.plate, passage.lane, now, passage.worker_id,
                              passage.photo, amount, passage.paction, *passage.other);
    } else {
        store_detail::execute(sql,
                              columns + ") VALUES (:ip, :sn, :plate, :lane, :now, :worker, :photo, "
                                        ":amount, :paction)",
                              passage.ip, passage.sn, passage.plate, passage.lane, now, passage.worker_id,
                              passage.photo, amount, passage.paction);
    }
    return store_detail::lastInsertId(sql, "IN_OUT_RECORD");
}

} // namespace corvel
