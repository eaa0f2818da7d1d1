// SPDX-License-Identifier: GPL-3.0-or-later
// The plate search and the deep pages against what the plain table scan and the OFFSET pages give,
// on fixtures made to hold what the indexes could get wrong.
#include "app/manual_scheduler.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/plate_gram_backfill.h"
#include "store/row_fetch.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace corvel::test {
namespace {

// Provinces, letters of either case, LIKE's own characters, a character met once, pieces at
// the start and at the end of a plate, and plates without any text.
const char* const kPlates[] = {"京A12345", "京a1B2C3", "沪A10000", "京B%1_0",  "粤Z\\9",   "使012345", "A1",
                               "京",       "",         "苏E1a1",   "京A12345", "京Q·1234", "1A京"};

// One and two characters, then longer texts: found whole, found only in pieces apart, or not at all,
// of either case, with LIKE's own characters, and of Chinese characters only (which a trigram index
// of a cluster made without a locale does not see).
const char* const kNeedles[] = {
    "京",       "A",   "a",    "1",     "A1",       "a1",     "1A",     "京A",      "%",    "_",     "\\",
    "\\9",      "%1",  "_0",   "使",    "·",        "·1",     "Z",      "无",       "无此", "A2",    "",
    "京Q",      "1a",  "12",   "12345", "京A12345", "a1b",    "A1B2C",  "E1A1",     "%1_",  "B%1_0", "Q·1",
    "无此车牌", "abc", "ABCD", "bcd",   "馆区",     "使馆区", "区使馆", "京A123456"};

// Plates for the longer texts, one more each round: the first holds every run of three characters
// of "abcd" but not "abcd" itself.
const char* const kLongerPlates[] = {"苏ABC·BCD", "使馆区A1", "京ABCD1"};

/// What the search gave before any index of plate pieces: the table read newest first.
std::vector<long long> scanned(Database& database, const std::string& text) {
    return store_detail::fetchRows<long long>(
        database.session(),
        "SELECT id FROM IN_OUT_RECORD WHERE plate LIKE :pattern ESCAPE '\\' "
        "ORDER BY id DESC LIMIT 10",
        [](soci::statement& statement, long long& id) { store_detail::intoFields(statement, id); },
        containsPattern(text));
}

std::vector<long long> ids(const std::vector<InOutRecord>& rows) {
    std::vector<long long> found;
    for (const auto& row : rows) {
        found.push_back(row.id);
    }
    return found;
}

void expectSearchAsScanned(Database& database, const std::string& when, std::size_t upToCharacters = 99) {
    InOutRecordRepository records(database);
    for (const char* needle : kNeedles) {
        if (characterCount(needle) <= upToCharacters) {
            EXPECT_EQ(ids(records.byPlateLike(needle)), scanned(database, needle)) << when << ": " << needle;
        }
    }
}

/// A file as the previous version left it: its tables and plate trigram index, schema version 3,
/// with enough passages that every short needle has more than ten of them to choose from.
void writeVersion3File(const std::filesystem::path& folder, int rounds) {
    Database old(folder);
    ensureSchema(old);
    soci::session& sql = old.session();
    for (const char* piece : {"PLATE_GRAMS_insert", "PLATE_GRAMS_delete", "PLATE_GRAMS_update"}) {
        sql << "DROP TRIGGER " + std::string(piece);
    }
    sql << "DROP TABLE PLATE_GRAMS";
    sql << "DROP TABLE PLATE_GRAM_BACKLOG";
    sql << "PRAGMA user_version = 3";
    InOutRecordRepository records(old);
    soci::transaction batch(sql);
    for (int round = 0; round < rounds; ++round) {
        for (const char* plate : kPlates) {
            records.insertPassage({.plate = plate});
        }
    }
    sql << "INSERT INTO IN_OUT_RECORD (plate) VALUES (NULL)";
    batch.commit();
}

class PlateSearch : public StoreTest {};

TEST_P(PlateSearch, ShortTextsFindTheSameRowsAsTheTableScanAsPassagesComeAndChange) {
    InOutRecordRepository records(database(), clock());
    for (int round = 0; round < 3; ++round) {
        for (const char* plate : kPlates) {
            records.insertPassage({.plate = plate});
        }
        records.insertPassage({.plate = kLongerPlates[round]});
    }
    expectSearchAsScanned(database(), "written");

    soci::session& sql = database().session();
    sql << "UPDATE IN_OUT_RECORD SET plate = '无此' WHERE id % 5 = 0";
    sql << "DELETE FROM IN_OUT_RECORD WHERE id % 7 = 0";
    expectSearchAsScanned(database(), "changed");
    sql << "UPDATE IN_OUT_RECORD SET id = id + 1000 WHERE id % 11 = 0";
    // SQLite's trigram table follows a changed plate but not a changed id, which the program never
    // makes: there only the texts its table of plate pieces answers are compared.
    expectSearchAsScanned(database(), "renumbered", GetParam() == Backend::Sqlite ? 2 : 99);
}

TEST(PlateGramMigration, AnOlderFileIsSearchedAlikeBeforeDuringAndAfterItsBackgroundIndexing) {
    TempDir folder;
    writeVersion3File(folder.path(), 4);
    Database database(folder.path());
    ensureSchema(database);
    int version = 0;
    database.session() << "PRAGMA user_version", soci::into(version);
    EXPECT_EQ(version, kSchemaVersion);
    const long long waiting = olderPlatesLeft(database);
    EXPECT_GT(waiting, 40);
    expectSearchAsScanned(database, "none indexed yet");

    // New passages, changes and removals on both sides of the rows indexed so far.
    InOutRecordRepository records(database);
    records.insertPassage({.plate = "京A1新"});
    ASSERT_TRUE(indexOlderPlates(database, 20));
    soci::session& sql = database.session();
    sql << "UPDATE IN_OUT_RECORD SET plate = 'A1改' WHERE id IN (3, 50)";
    sql << "DELETE FROM IN_OUT_RECORD WHERE id IN (4, 49)";
    sql << "INSERT INTO IN_OUT_RECORD (id, plate) VALUES (2000, '京A补'), (-5, '京A早')";
    expectSearchAsScanned(database, "partly indexed");

    ensureSchema(database); // a restart in the middle goes on where it was
    EXPECT_LT(olderPlatesLeft(database), waiting);
    while (indexOlderPlates(database, 7)) {
    }
    EXPECT_EQ(olderPlatesLeft(database), 0);
    int backlog = -1;
    sql << "SELECT count(*) FROM PLATE_GRAM_BACKLOG", soci::into(backlog);
    EXPECT_EQ(backlog, 0) << "the backlog is gone once every row is indexed";
    expectSearchAsScanned(database, "all indexed");
    sql << "INSERT INTO PLATE_GRAMS (PLATE_GRAMS) VALUES ('integrity-check')";
}

TEST(PlateGramMigration, TheBackgroundIndexingRunsOnTheEnginesTimerAndSaysHowFarItIs) {
    TempDir folder;
    writeVersion3File(folder.path(), 10);
    Database database(folder.path());
    ensureSchema(database);
    ManualScheduler scheduler;
    std::vector<std::string> said;
    {
        PlateGramBackfill backfill(
            database, scheduler, [&](const std::string& line) { said.push_back(line); }, 10,
            std::chrono::milliseconds(20));
        EXPECT_FALSE(backfill.finished());
        EXPECT_EQ(scheduler.timerCount(), 1u);
        scheduler.advance(std::chrono::milliseconds(20));
        EXPECT_LT(olderPlatesLeft(database), 131) << "one chunk per tick";
        EXPECT_GT(olderPlatesLeft(database), 100);
        scheduler.advance(std::chrono::milliseconds(20 * 20));
        EXPECT_TRUE(backfill.finished());
        EXPECT_EQ(scheduler.timerCount(), 0u);
    }
    EXPECT_EQ(olderPlatesLeft(database), 0);
    expectSearchAsScanned(database, "indexed on the timer");
    ASSERT_GE(said.size(), 3u);
    EXPECT_NE(said.front().find("131"), std::string::npos) << said.front();
    EXPECT_NE(said[1].find("10%"), std::string::npos) << said[1];
    EXPECT_NE(said.back().find("完成"), std::string::npos) << said.back();

    // Once done, the next start has nothing to do and starts no timer.
    PlateGramBackfill again(database, scheduler, {});
    EXPECT_TRUE(again.finished());
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

/// What a page gave before keyset paging: the rows skipped with OFFSET.
std::vector<long long> offsetPage(Database& database, const char* table, long long page) {
    return store_detail::fetchRows<long long>(
        database.session(),
        std::string("SELECT id FROM ") + table + " ORDER BY id DESC LIMIT 500 OFFSET :skip",
        [](soci::statement& statement, long long& id) { store_detail::intoFields(statement, id); },
        (page - 1) * 500);
}

template <class Row> std::vector<long long> idsOf(const std::vector<Row>& rows) {
    std::vector<long long> found;
    for (const auto& row : rows) {
        found.push_back(row.id);
    }
    return found;
}

TEST_P(PlateSearch, PagesReadBelowTheLastRowAreThePagesOffsetGave) {
    // Gaps in the ids (removed rows, a row with an id of its own) and one time for every row,
    // so that only the id can order them.
    InOutRecordRepository records(database(), clock());
    OpLogRepository log(database(), clock());
    soci::session& sql = database().session();
    {
        soci::transaction batch(sql);
        for (int i = 1; i <= 1730; ++i) {
            records.insertPassage({.plate = "P" + std::to_string(i)});
            log.insertAction("127.0.0.1", "sn", "P" + std::to_string(i), "东", "w", "开闸");
        }
        batch.commit();
    }
    for (const char* table : {"IN_OUT_RECORD", "OP_LOG"}) {
        sql << "DELETE FROM " + std::string(table) + " WHERE id % 3 = 0 OR id BETWEEN 600 AND 700";
        sql << "INSERT INTO " + std::string(table) + " (id, plate, create_time) VALUES (5000, 'X', :now)",
            soci::use(m_now);
    }

    for (long long page = 1; page <= 5; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const auto recordPage = idsOf(records.page(page));
        EXPECT_EQ(recordPage, offsetPage(database(), "IN_OUT_RECORD", page));
        const auto logPage = idsOf(log.page(page));
        EXPECT_EQ(logPage, offsetPage(database(), "OP_LOG", page));
        if (!recordPage.empty()) {
            EXPECT_EQ(idsOf(records.pageBelow(recordPage.back())),
                      offsetPage(database(), "IN_OUT_RECORD", page + 1));
        }
        if (!logPage.empty()) {
            EXPECT_EQ(idsOf(log.pageBelow(logPage.back())), offsetPage(database(), "OP_LOG", page + 1));
        }
    }
    EXPECT_TRUE(records.pageBelow(1).empty());
}

CORVEL_ON_BOTH_BACKENDS(PlateSearch);

} // namespace
} // namespace corvel::test
