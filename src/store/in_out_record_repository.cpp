// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/in_out_record_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/statement_values.h"

namespace corvel {

namespace {

// Reads and writes the rows of IN_OUT_RECORD through SOCI. The select text is built once, when a
// repository is constructed, from the database's dialect; the readers append a condition to it or
// hand it to the paging helpers, and one binder fills a record from the columns by position. The
// search for part of a plate chooses its query by dialect and by the length of the text. An insert
// settles the amount and the time first, then writes the row with or without a remark.
std::string selectRecords(const Dialect& dialect) {
    // The coalesce calls turn NULL into '' or 0, so the plain string and double fields have a
    // value to receive. The text ends in a space because callers append "WHERE ..." directly.
    return "SELECT id, coalesce(ip,''), coalesce(sn,''), coalesce(plate,''), coalesce(lane,''), " +
           dialect.timeText("create_time") +
           ", coalesce(worker_id,''), coalesce(amount,0), "
           "coalesce(paction,''), coalesce(other,''), coalesce(photo,'') FROM IN_OUT_RECORD ";
}

// Columns are matched by position, not by name: these eleven fields must stay in the order of
// selectRecords() and of the select written out in byPlateLike(). A new column has to go into all
// three places.
void bindRecord(soci::statement& statement, InOutRecord& row) {
    store_detail::intoFields(statement, row.id, row.ip, row.sn, row.plate, row.lane, row.create_time,
                             row.worker_id, row.amount, row.paction, row.other, row.photo);
}

} // namespace

// Keeps a reference to the database, which must therefore outlive the repository.
InOutRecordRepository::InOutRecordRepository(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)), m_select(selectRecords(database.dialect())) {}

std::vector<InOutRecord> InOutRecordRepository::newestPage() {
    return page(1);
}

std::vector<InOutRecord> InOutRecordRepository::page(long long p) {
    return store_detail::fetchPage<InOutRecord>(m_database.session(), m_select, bindRecord, p);
}

std::vector<InOutRecord> InOutRecordRepository::pageBelow(long long id) {
    return store_detail::fetchPageBelow<InOutRecord>(m_database.session(), m_select, bindRecord, id);
}

std::optional<InOutRecord> InOutRecordRepository::byId(long long id) {
    std::vector<InOutRecord> rows = store_detail::fetchRows<InOutRecord>(
        m_database.session(), m_select + "WHERE id = :id", bindRecord, id);
    if (rows.empty()) {
        return std::nullopt;
    }
    // The vector is local, so its row can be moved out instead of copying its strings.
    return std::move(rows.front());
}

std::vector<InOutRecord> InOutRecordRepository::byPlate(const std::string& plate) {
    return store_detail::fetchRows<InOutRecord>(m_database.session(),
                                                m_select + "WHERE plate = :plate ORDER BY id DESC LIMIT 100",
                                                bindRecord, plate);
}

std::vector<InOutRecord> InOutRecordRepository::byPlateLike(const std::string& text) {
    soci::session& sql = m_database.session();
    // A dialect that offers its own condition answers here for a text of any length. The text is
    // bound twice, so that condition has to hold two placeholders.
    if (const auto contains = m_database.dialect().indexedPlateContains()) {
        return store_detail::fetchRows<InOutRecord>(
            sql, m_select + "WHERE " + *contains + " ORDER BY id DESC LIMIT 10", bindRecord, text, text);
    }
    const std::size_t characters = characterCount(text);
    // Three or more characters go to the full-text table, whose rowid is the id of the passage.
    if (characters >= 3) {
        return store_detail::fetchRows<InOutRecord>(
            sql,
            m_select + "WHERE id IN (SELECT rowid FROM PLATE_SEARCH WHERE PLATE_SEARCH MATCH :phrase) "
                       "ORDER BY id DESC LIMIT 10",
            bindRecord, phraseQuery(text));
    }
    // The two remaining cases share this pattern. '\\' in the C++ text reaches the database as a
    // single backslash, the escape character of the LIKE.
    const std::string pattern = containsPattern(text);
    if (characters == 0) {
        // Every plate contains the empty text: the newest rows answer at once.
        return store_detail::fetchRows<InOutRecord>(
            sql, m_select + "WHERE plate LIKE :pattern ESCAPE '\\' ORDER BY id DESC LIMIT 10", bindRecord,
            pattern);
    }
    // One or two characters are one token of the index of plate pieces, read newest first. The
    // LIKE repeats the test on the few rows found, so a row the index names wrongly is never shown.
    const std::string token = std::string(characters == 1 ? "u" : "b");
    long long below = 0;
    // Without a backlog row the inner select is NULL and below becomes 0, which skips the second
    // query further down.
    sql << "SELECT coalesce((SELECT below FROM PLATE_GRAM_BACKLOG), 0)", soci::into(below);
    // The index term is the prefix plus the hex of the lower-cased text: "A1" becomes "b6131", and
    // "A" alone "u61". In SQLite, CROSS JOIN keeps PLATE_GRAMS as the outer loop, so the walk
    // follows its rowid downwards and can stop at ten rows.
    std::vector<InOutRecord> rows = store_detail::fetchRows<InOutRecord>(
        sql,
        "SELECT r.id, coalesce(r.ip,''), coalesce(r.sn,''), coalesce(r.plate,''), coalesce(r.lane,''), "
        "coalesce(r.create_time,''), coalesce(r.worker_id,''), coalesce(r.amount,0), coalesce(r.paction,''), "
        "coalesce(r.other,''), coalesce(r.photo,'') FROM PLATE_GRAMS g CROSS JOIN IN_OUT_RECORD r "
        "ON r.id = g.rowid WHERE g.PLATE_GRAMS MATCH :token || hex(lower(:text)) AND r.plate LIKE :pattern "
        "ESCAPE '\\' ORDER BY g.rowid DESC LIMIT 10",
        bindRecord, token, text, pattern);
    // With 7 rows found, :left is 3.
    if (rows.size() < 10 && below > 0) {
        // Passages from before the index that the background fill has not reached yet: all of
        // them are older than any indexed one, so they only ever complete the list.
        auto older = store_detail::fetchRows<InOutRecord>(
            sql,
            m_select + "WHERE id < :below AND plate LIKE :pattern ESCAPE '\\' ORDER BY id DESC LIMIT :left",
            bindRecord, below, pattern, static_cast<long long>(10 - rows.size()));
        rows.insert(rows.end(), older.begin(), older.end());
    }
    return rows;
}

long long InOutRecordRepository::insertPassage(const Passage& passage) {
    // Comes before the insert is built, so an amount that is refused writes nothing.
    const double amount = storedAmount(passage.amount);
    const std::string now = passage.create_time.empty() ? m_clock() : passage.create_time;
    soci::session& sql = m_database.session();
    // The column list is left open on purpose: each branch closes it, with or without the column
    // other.
    const std::string columns =
        "INSERT INTO IN_OUT_RECORD (ip, sn, plate, lane, create_time, worker_id, photo, "
        "amount, paction";
    // An empty remark that is present is written as ''; an absent one leaves the column out of the
    // statement. Both read back as "".
    if (passage.other) {
        return store_detail::insertRow(
            sql, "IN_OUT_RECORD",
            columns + ", other) VALUES (:ip, :sn, :plate, :lane, :now, :worker, :photo, "
                      ":amount, :paction, :other)",
            passage.ip, passage.sn, passage.plate, passage.lane, now, passage.worker_id, passage.photo,
            amount, passage.paction, *passage.other);
    }
    // Values follow the placeholders, where photo comes before amount, unlike the order in
    // bindRecord().
    return store_detail::insertRow(sql, "IN_OUT_RECORD",
                                   columns + ") VALUES (:ip, :sn, :plate, :lane, :now, :worker, :photo, "
                                             ":amount, :paction)",
                                   passage.ip, passage.sn, passage.plate, passage.lane, now,
                                   passage.worker_id, passage.photo, amount, passage.paction);
}

} // namespace corvel
