// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store_fixture.h"

#include <cmath>
#include <limits>

namespace corvel::test {
namespace {

class InOutRecords : public StoreTest {
protected:
    InOutRecordRepository m_records{database(), clock()};

    void insertPlates(int count, const std::string& prefix = "P") {
        soci::transaction batch(database().session());
        for (int i = 1; i <= count; ++i) {
            Passage passage;
            passage.plate = prefix + std::to_string(i);
            m_records.insertPassage(passage);
        }
        batch.commit();
    }
};

TEST_P(InOutRecords, APassageIsStoredAsWrittenWithTheClocksTime) {
    Passage passage{.ip = "127.0.0.5",
                    .sn = "SN'1",
                    .plate = "京A'1234",
                    .lane = "O'Neil 入口",
                    .worker_id = "op\"1",
                    .photo = "/pics/Result/京A'1234_20260301080000.jpg",
                    .amount = 12.345,
                    .paction = "出场",
                    .other = "已付'款"};
    const long long id = m_records.insertPassage(passage);

    const auto rows = m_records.byPlate("京A'1234");
    ASSERT_EQ(rows.size(), 1u);
    const InOutRecord& row = rows[0];
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.ip, passage.ip);
    EXPECT_EQ(row.sn, passage.sn);
    EXPECT_EQ(row.plate, passage.plate);
    EXPECT_EQ(row.lane, passage.lane);
    EXPECT_EQ(row.worker_id, passage.worker_id);
    EXPECT_EQ(row.photo, passage.photo);
    EXPECT_DOUBLE_EQ(row.amount, 12.35);
    EXPECT_EQ(row.paction, "出场");
    EXPECT_EQ(row.other, "已付'款");
    EXPECT_EQ(row.create_time, "2026-03-01 08:00:00");
}

TEST_P(InOutRecords, WithoutARemarkTheColumnStaysEmpty) {
    m_records.insertPassage({.ip = "127.0.0.9", .plate = "沪B00001", .photo = "p.jpg"});
    int nulls = 0;
    database().session() << "SELECT COUNT(*) FROM IN_OUT_RECORD WHERE other IS NULL", soci::into(nulls);
    EXPECT_EQ(nulls, 1);
    EXPECT_EQ(m_records.newestPage().at(0).other, "");
}

TEST_P(InOutRecords, AmountsAreKeptToTwoDecimals) {
    const std::pair<double, double> cases[] = {
        {0, 0},        {5, 5},          {12.344, 12.34},           {12.346, 12.35},
        {0.005, 0.01}, {-3.456, -3.46}, {1e9 + 0.126, 1e9 + 0.13},
    };
    for (const auto& [given, stored] : cases) {
        m_records.insertPassage({.plate = "AMT", .amount = given});
        EXPECT_DOUBLE_EQ(m_records.newestPage().at(0).amount, stored) << given;
    }
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(m_records.insertPassage({.plate = "BAD", .amount = bad}), StoreError);
    }
    EXPECT_TRUE(m_records.byPlate("BAD").empty());
}

TEST_P(InOutRecords, PagesHold500NewestFirstAndPastTheEndIsEmpty) {
    insertPlates(1001);
    struct Case {
        long long page;
        std::size_t rows;
        long long firstId;
    };
    const Case cases[] = {{-1, 500, 1001},
                          {0, 500, 1001},
                          {1, 500, 1001},
                          {2, 500, 501},
                          {3, 1, 1},
                          {4, 0, 0},
                          {std::numeric_limits<long long>::max(), 0, 0}};
    for (const auto& c : cases) {
        const auto rows = m_records.page(c.page);
        ASSERT_EQ(rows.size(), c.rows) << "page " << c.page;
        if (!rows.empty()) {
            EXPECT_EQ(rows.front().id, c.firstId) << "page " << c.page;
            EXPECT_EQ(rows.back().id, c.firstId - static_cast<long long>(c.rows) + 1) << "page " << c.page;
        }
    }
    EXPECT_EQ(m_records.newestPage().front().plate, "P1001");
}

TEST_P(InOutRecords, PageTwoAfter501RowsHoldsTheOldest) {
    insertPlates(501);
    const auto second = m_records.page(2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, 1);
    EXPECT_EQ(second[0].plate, "P1");
}

TEST_P(InOutRecords, PlateLookupGivesTheHundredNewestOfThatPlateOnly) {
    soci::transaction batch(database().session());
    for (int i = 0; i < 120; ++i) {
        m_records.insertPassage({.plate = "粤C88888", .other = std::to_string(i)});
        m_records.insertPassage({.plate = "粤C888881"});
    }
    batch.commit();
    const auto rows = m_records.byPlate("粤c88888");
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().other, "119");
    EXPECT_EQ(rows.back().other, "20");
    EXPECT_TRUE(m_records.byPlate("粤C8888").empty());
}

TEST_P(InOutRecords, SubstringSearchMatchesTheTypedTextLiterally) {
    for (const char* plate : {"京A100%", "京A1000", "京A1_0X", "京A1X0X", "京A1\\0", "临时'车", "京a10",
                              "测\"试\"牌", "粤B-123"}) {
        m_records.insertPassage({.plate = plate});
    }
    struct Case {
        const char* typed;
        std::vector<std::string> found; // newest first
    };
    const Case cases[] = {
        {"%", {"京A100%"}},
        {"0%", {"京A100%"}},
        {"_", {"京A1_0X"}},
        {"1_0", {"京A1_0X"}},
        {"\\", {"京A1\\0"}},
        {"'", {"临时'车"}},
        {"A10", {"京a10", "京A1000", "京A100%"}},
        {"none", {}},
        // Three characters and more go through the plate index: query syntax stays literal.
        {"京A1", {"京a10", "京A1\\0", "京A1X0X", "京A1_0X", "京A1000", "京A100%"}},
        {"A1\\0", {"京A1\\0"}},
        {"\"试\"", {"测\"试\"牌"}},
        {"B-1", {"粤B-123"}},
        {"B-1 OR 1", {}},
        {"0X*", {}},
        {"1X0X", {"京A1X0X"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& row : m_records.byPlateLike(c.typed)) {
            found.push_back(row.plate);
        }
        EXPECT_EQ(found, c.found) << c.typed;
    }
}

TEST_P(InOutRecords, SubstringSearchGivesTheTenNewest) {
    insertPlates(25, "苏E");
    const auto rows = m_records.byPlateLike("苏E");
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front().plate, "苏E25");
    EXPECT_EQ(rows.back().plate, "苏E16");
    const auto indexed = m_records.byPlateLike("苏E1");
    ASSERT_EQ(indexed.size(), 10u);
    EXPECT_EQ(indexed.front().plate, "苏E19");
    EXPECT_EQ(indexed.back().plate, "苏E10");
}

TEST(PlateIndex, PassagesWrittenBeforeTheIndexAreFoundAndChangesFollow) {
    TempDir folder;
    {
        // A file from before the plate index: the passages table alone, schema version 1.
        Database old(folder.path());
        old.session()
            << "CREATE TABLE IN_OUT_RECORD (id INTEGER PRIMARY KEY AUTOINCREMENT, ip TEXT, sn TEXT, "
               "plate TEXT COLLATE NOCASE, lane TEXT, create_time TEXT, worker_id TEXT, amount REAL, "
               "paction TEXT, other TEXT, photo TEXT)";
        old.session() << "INSERT INTO IN_OUT_RECORD (plate) VALUES ('京A12345'), ('京B54321')";
        old.session() << "PRAGMA user_version = 1";
    }
    Database database(folder.path());
    ensureSchema(database);
    InOutRecordRepository records(database);
    ASSERT_EQ(records.byPlateLike("A123").size(), 1u);

    database.session() << "UPDATE IN_OUT_RECORD SET plate = '京C99999' WHERE plate = '京A12345'";
    EXPECT_TRUE(records.byPlateLike("A123").empty());
    EXPECT_EQ(records.byPlateLike("999").size(), 1u);
    database.session() << "DELETE FROM IN_OUT_RECORD WHERE plate = '京C99999'";
    EXPECT_TRUE(records.byPlateLike("999").empty());
    ensureSchema(database); // a second start does not index the passages twice
    EXPECT_EQ(records.byPlateLike("543").size(), 1u);
}

class OperatorActions : public StoreTest {};

TEST_P(OperatorActions, OperatorActionsAreLoggedAndPaged) {
    OpLogRepository log(database(), clock());
    soci::transaction batch(database().session());
    for (int i = 1; i <= 501; ++i) {
        m_now = "2026-03-01 08:00:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
        log.insertAction("127.0.0.2", "SN'2", "京A'0001", "出口'1", "张'三", "开闸");
    }
    batch.commit();
    const auto newest = log.newestPage();
    ASSERT_EQ(newest.size(), 500u);
    const OpLogEntry& row = newest[0];
    EXPECT_EQ(row.id, 501);
    EXPECT_EQ(row.ip, "127.0.0.2");
    EXPECT_EQ(row.sn, "SN'2");
    EXPECT_EQ(row.plate, "京A'0001");
    EXPECT_EQ(row.lane, "出口'1");
    EXPECT_EQ(row.worker_id, "张'三");
    EXPECT_EQ(row.op, "开闸");
    EXPECT_EQ(row.other, "");
    EXPECT_EQ(row.create_time, "2026-03-01 08:00:21");
    ASSERT_EQ(log.page(2).size(), 1u);
    EXPECT_EQ(log.page(2)[0].id, 1);
    EXPECT_TRUE(log.page(3).empty());
}

CORVEL_ON_BOTH_BACKENDS(InOutRecords);
CORVEL_ON_BOTH_BACKENDS(OperatorActions);

} // namespace
} // namespace corvel::test
