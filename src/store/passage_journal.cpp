// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/passage_journal.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/statement_values.h"

#include <soci/soci.h>

namespace corvel {

namespace {

// Keeps two tables in step for each passage: IN_OUT_RECORD holds the record, and a PASSAGE_PENDING
// row holds the state of its report. An arrival inserts both, the pending row as waiting. An
// outcome then updates the record and either deletes the pending row or turns it to unreported
// with a reason. Waiting passages whose handling was cut off are turned to unreported too, and
// dismissing one deletes its pending row while the record stays.
constexpr const char* kWaiting = "waiting";
constexpr const char* kUnreported = "unreported";

} // namespace

PassageJournal::PassageJournal(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)) {}

// Opens no transaction itself: arrive() and write() hold one around the two inserts, so a record
// is not kept without its pending row when the second insert fails.
long long PassageJournal::insertArrival(const Passage& passage, int lane) {
    const long long id = InOutRecordRepository(m_database, m_clock).insertPassage(passage);
    store_detail::execute(m_database.session(),
                          "INSERT INTO PASSAGE_PENDING (record_id, lane, state, reason) "
                          "VALUES (:id, :lane, :state, '')",
                          id, lane, std::string(kWaiting));
    return id;
}

long long PassageJournal::arrive(const Passage& passage, int lane) {
    Transaction transaction(m_database);
    const long long id = insertArrival(passage, lane);
    transaction.commit();
    return id;
}

void PassageJournal::complete(long long recordId, const PassageOutcome& outcome) {
    Transaction transaction(m_database);
    applyOutcome(recordId, outcome);
    transaction.commit();
}

void PassageJournal::write(std::vector<JournalWrite>& batch) {
    Transaction transaction(m_database);
    for (JournalWrite& item : batch) {
        // Id 0 stands for a passage not yet inserted. The new id goes into the item at once, so an
        // outcome in the same item finds its record.
        if (item.recordId == 0) {
            item.recordId = insertArrival(item.passage, item.lane);
        }
        if (item.outcome) {
            applyOutcome(item.recordId, *item.outcome);
        }
    }
    transaction.commit();
}

void PassageJournal::applyOutcome(long long recordId, const PassageOutcome& outcome) {
    soci::session& sql = m_database.session();
    const double amount = storedAmount(outcome.amount);
    // Without a remark the column is left out of the update and keeps what it holds; a remark that
    // is present but empty overwrites it.
    if (outcome.other) {
        store_detail::execute(sql,
                              "UPDATE IN_OUT_RECORD SET amount = :amount, other = :other, photo = :photo "
                              "WHERE id = :id",
                              amount, *outcome.other, outcome.photo, recordId);
    } else {
        store_detail::execute(sql, "UPDATE IN_OUT_RECORD SET amount = :amount, photo = :photo WHERE id = :id",
                              amount, outcome.photo, recordId);
    }
    if (outcome.unreportedReason.empty()) {
        store_detail::execute(sql, "DELETE FROM PASSAGE_PENDING WHERE record_id = :id", recordId);
    } else {
        // Matches by record id whatever the state, so an outcome that comes after interrupt()
        // replaces its reason. It inserts nothing, so a dismissed passage is not listed again.
        store_detail::execute(sql,
                              "UPDATE PASSAGE_PENDING SET state = :state, reason = :reason "
                              "WHERE record_id = :id",
                              std::string(kUnreported), outcome.unreportedReason, recordId);
    }
}

long long PassageJournal::interruptWaiting(const std::string& reason) {
    return store_detail::execute(m_database.session(),
                                 "UPDATE PASSAGE_PENDING SET state = :unreported, reason = :reason "
                                 "WHERE state = :waiting",
                                 std::string(kUnreported), reason, std::string(kWaiting));
}

void PassageJournal::interrupt(long long recordId, const std::string& reason) {
    // The state test leaves a passage alone when its outcome came first: one already unreported
    // keeps its own reason.
    store_detail::execute(m_database.session(),
                          "UPDATE PASSAGE_PENDING SET state = :unreported, reason = :reason "
                          "WHERE record_id = :id AND state = :waiting",
                          std::string(kUnreported), reason, recordId, std::string(kWaiting));
}

std::vector<UnreportedPassage> PassageJournal::unreported() {
    // The inner join lists only pending rows whose record exists. The columns must stay in the
    // order of intoFields() below, whose fields are bound without a NULL indicator, hence the
    // coalesce calls.
    return store_detail::fetchRows<UnreportedPassage>(
        m_database.session(),
        "SELECT p.record_id, coalesce(p.lane, 0), coalesce(r.plate, ''), coalesce(r.lane, ''), " +
            m_database.dialect().timeText("r.create_time") +
            ", coalesce(p.reason, '') FROM PASSAGE_PENDING p "
            "JOIN IN_OUT_RECORD r ON r.id = p.record_id WHERE p.state = :state ORDER BY p.record_id",
        [](soci::statement& statement, UnreportedPassage& row) {
            store_detail::intoFields(statement, row.recordId, row.lane, row.plate, row.laneName,
                                     row.create_time, row.reason);
        },
        std::string(kUnreported));
}

long long PassageJournal::unreportedCount() {
    long long count = 0;
    // SOCI binds by reference, so this string has to live until the statement has run.
    const std::string state = kUnreported;
    m_database.session() << "SELECT count(*) FROM PASSAGE_PENDING WHERE state = :state", soci::use(state),
        soci::into(count);
    return count;
}

void PassageJournal::dismiss(long long recordId) {
    store_detail::execute(m_database.session(), "DELETE FROM PASSAGE_PENDING WHERE record_id = :id",
                          recordId);
}

} // namespace corvel
