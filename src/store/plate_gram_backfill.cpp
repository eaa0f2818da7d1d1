// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/plate_gram_backfill.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/schema.h"

#include <soci/soci.h>

#include <exception>

namespace corvel {

namespace {

// Moves the mark PLATE_GRAM_BACKLOG.below down through the older passages, a chunk at a time,
// until no record lies under it. The constructor measures the work and starts a timer; each tick
// indexes one chunk and logs progress, and the timer stops once nothing is left or a chunk throws.
// The mark is stored in the database, so a later run resumes from it. On PostgreSQL there is
// nothing to do.
constexpr const char* kSaying = "车牌模糊查询索引: ";

} // namespace

bool indexOlderPlates(Database& database, long long rows) {
    if (database.dialect().postgres()) {
        return false; // the trigram index covers every row from the start
    }
    soci::session& sql = database.session();
    Transaction transaction(database);
    long long below = 0;
    sql << "SELECT below FROM PLATE_GRAM_BACKLOG", soci::into(below);
    if (!sql.got_data()) {
        return false;
    }
    long long low = 0;
    soci::indicator lowFound = soci::i_null;
    // Takes up to rows ids just under the mark and keeps the smallest, so gaps between ids do not
    // shrink a chunk. With below 5001, rows 2000 and no gaps, low is 3001 and the chunk is 3001 to
    // 5000. With no row left, min gives NULL.
    sql << "SELECT min(id) FROM (SELECT id FROM IN_OUT_RECORD WHERE id < :below ORDER BY id DESC LIMIT "
           ":rows)",
        soci::use(below), soci::use(rows), soci::into(low, lowFound);
    if (lowFound != soci::i_ok) {
        sql << "DELETE FROM PLATE_GRAM_BACKLOG";
        transaction.commit();
        return false;
    }
    store_detail::execute(sql,
                          "INSERT INTO PLATE_GRAMS (rowid, grams) SELECT id, " + plateGramsOf("plate") +
                              " FROM IN_OUT_RECORD WHERE id >= :low AND id < :below",
                          low, below);
    // Must commit together with the insert above: the triggers on IN_OUT_RECORD go by this mark to
    // tell which rows the index holds.
    store_detail::execute(sql, "UPDATE PLATE_GRAM_BACKLOG SET below = :low", low);
    transaction.commit();
    return true;
}

long long olderPlatesLeft(Database& database) {
    if (database.dialect().postgres()) {
        return 0;
    }
    long long left = 0;
    soci::indicator found = soci::i_null;
    database.session() << "SELECT max(0, b.below - coalesce((SELECT min(id) FROM IN_OUT_RECORD), b.below)) "
                          "FROM PLATE_GRAM_BACKLOG b",
        soci::into(left, found);
    return database.session().got_data() && found == soci::i_ok ? left : 0;
}

PlateGramBackfill::PlateGramBackfill(Database& database, Scheduler& scheduler,
                                     std::function<void(const std::string&)> log, long long chunkRows,
                                     std::chrono::milliseconds interval)
    : m_database(database), m_scheduler(scheduler), m_log(std::move(log)), m_chunkRows(chunkRows) {
    m_total = olderPlatesLeft(m_database);
    if (m_total == 0) {
        // Nothing waits, but a backlog without rows below it is cleared all the same.
        indexOlderPlates(m_database, m_chunkRows);
        return;
    }
    say("正在为 " + std::to_string(m_total) + " 条旧出入记录建立索引，完成前一、二个字的查询较慢");
    m_started = m_scheduler.now();
    m_timer = m_scheduler.startTimer(interval, [this] { tick(); });
}

PlateGramBackfill::~PlateGramBackfill() {
    stop();
}

void PlateGramBackfill::tick() {
    try {
        if (!indexOlderPlates(m_database, m_chunkRows)) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(m_scheduler.now() - m_started).count();
            say("完成，用时 " + std::to_string(seconds) + " 秒");
            stop();
            return;
        }
    } catch (const std::exception& e) {
        say(std::string("中断 (下次启动时继续): ") + e.what());
        stop();
        return;
    }
    const long long done = m_total - olderPlatesLeft(m_database);
    // m_total is not 0 here, since the timer starts only when rows wait. With 5000 rows in chunks
    // of 2000, the first tick says 40% and the second 80%; the end is left to the closing message,
    // one tick after the last chunk.
    const int tenths = static_cast<int>(done * 10 / m_total);
    if (tenths > m_tenthsSaid && tenths < 10) {
        m_tenthsSaid = tenths;
        say("已完成 " + std::to_string(tenths * 10) + "%");
    }
}

void PlateGramBackfill::say(const std::string& text) {
    if (m_log) {
        m_log(kSaying + text);
    }
}

void PlateGramBackfill::stop() {
    // Both tick() and the destructor come here, so a timer already stopped is skipped.
    if (m_timer != 0) {
        m_scheduler.stopTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace corvel
