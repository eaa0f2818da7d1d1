// SPDX-License-Identifier: GPL-3.0-or-later
// A booth that loses the shared server: it goes on with its own file, the attendant is told why,
// and what it wrote meanwhile reaches the server once when the server is back.
#include "store/booth_store.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/passage_journal.h"
#include "store/vip_repository.h"
#include "store_fixture.h"

namespace corvel::test {
namespace {

/// The shared database of two booths. The east booth logs in with a role of its own, which the
/// test can shut out of the server (its connections cut, new ones refused) and let in again: to
/// the booth that is a server gone away and back.
class TwoBoothsOneServer : public ::testing::Test {
protected:
    TwoBoothsOneServer()
        : m_shared(freshPostgres()), m_admin(DatabaseTarget{{}, m_shared}),
          m_role("booth_" + m_shared.schema) {
        soci::session& sql = m_admin.session();
        sql << "CREATE ROLE " + m_role + " LOGIN PASSWORD 'east-pw'";
        sql << "GRANT USAGE, CREATE ON SCHEMA " + m_shared.schema + " TO " + m_role;
        ensureSchema(m_admin);
        for (const char* table : {"IN_OUT_RECORD", "OP_LOG", "QZ_SETTING", "VIP", "PASSAGE_PENDING"}) {
            sql << std::string("GRANT ALL ON ") + table + " TO " + m_role;
        }
        for (const char* sequence :
             {"in_out_record_id_seq", "op_log_id_seq", "vip_id_seq", "qz_setting_id_seq"}) {
            sql << std::string("GRANT ALL ON SEQUENCE ") + sequence + " TO " + m_role;
        }
        sql << "GRANT SELECT ON CORVEL_SCHEMA TO " + m_role;
        PostgresConnection east = m_shared;
        east.user = m_role;
        east.password = "east-pw";
        m_east = std::make_unique<BoothStore>(east, m_eastFolder.path());
    }

    void serverGone() {
        m_admin.session() << "ALTER ROLE " + m_role + " NOLOGIN";
        int cut = 0;
        m_admin.session()
            << "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = :role",
            soci::use(m_role), soci::into(cut);
    }
    void serverBack() { m_admin.session() << "ALTER ROLE " + m_role + " LOGIN"; }

    std::vector<std::string> sharedPlates() {
        std::vector<std::string> plates;
        for (const auto& row : InOutRecordRepository(m_admin).newestPage()) {
            plates.push_back(row.plate);
        }
        return plates;
    }

    TempDir m_eastFolder;
    PostgresConnection m_shared;
    Database m_admin; ///< the west booth, and the test's view of the server
    std::string m_role;
    std::unique_ptr<BoothStore> m_east;
    LocalClock m_clock = [] { return std::string("2026-03-01 08:00:00"); };
};

TEST_F(TwoBoothsOneServer, AnOutageIsWrittenToTheFileAndCopiedUpOnceWhenTheServerIsBack) {
    {
        auto east = m_east->open();
        EXPECT_EQ(east->backend(), Backend::Postgres);
        InOutRecordRepository(*east, m_clock).insertPassage({.plate = "京A00001", .lane = "东入口"});
    }
    VipRepository(m_admin, m_clock).add({.plate = "沪B11111", .expire_time = "2026-12-31"});
    m_east->copyCardsDown();
    EXPECT_EQ(m_east->reconnect().passages, 0) << "nothing to copy while all went to the server";

    serverGone();
    long long underWay = 0;
    VipRepository(m_admin, m_clock).add({.plate = "苏C22222", .expire_time = "2026-12-31"});
    {
        auto east = m_east->open();
        EXPECT_EQ(east->backend(), Backend::Sqlite);
        EXPECT_TRUE(m_east->fallingBack());
        EXPECT_NE(m_east->problem(), "") << "the attendant is told why";
        PassageJournal journal(*east, m_clock);
        const long long reported = journal.arrive({.plate = "京A00002", .lane = "东入口"}, 1);
        journal.complete(reported, {.amount = 5, .other = std::nullopt, .photo = "", .unreportedReason = ""});
        const long long unreported = journal.arrive({.plate = "京A00003", .lane = "东入口"}, 1);
        journal.complete(unreported,
                         {.amount = 0, .other = std::nullopt, .photo = "", .unreportedReason = "断网"});
        underWay =
            journal.arrive({.plate = "京A00004", .lane = "东入口"}, 1); // its report is still under way
        OpLogRepository(*east, m_clock).insertAction("127.0.0.1", "sn", "京A00002", "东入口", "w", "开闸");
        // Cards as last copied: the one sold before the outage opens the barrier, the newer one is not known.
        EXPECT_TRUE(VipRepository(*east).monthlyCard("沪b11111"));
        EXPECT_FALSE(VipRepository(*east).monthlyCard("苏C22222"));
    }
    const CopiedUp whileGone = m_east->reconnect();
    EXPECT_EQ(whileGone.passages, 0);
    EXPECT_TRUE(m_east->fallingBack());
    EXPECT_EQ(sharedPlates(), std::vector<std::string>{"京A00001"});

    serverBack();
    const CopiedUp back = m_east->reconnect();
    EXPECT_EQ(back.passages, 2) << "the passage under way stays in the file until its report ends";
    EXPECT_EQ(back.actions, 1);
    EXPECT_FALSE(m_east->fallingBack());
    EXPECT_EQ(m_east->problem(), "");
    EXPECT_EQ(sharedPlates(), (std::vector<std::string>{"京A00003", "京A00002", "京A00001"}));
    ASSERT_EQ(OpLogRepository(m_admin).newestPage().size(), 1u);
    const auto unreported = PassageJournal(m_admin).unreported();
    ASSERT_EQ(unreported.size(), 1u);
    EXPECT_EQ(unreported[0].plate, "京A00003");
    EXPECT_EQ(unreported[0].reason, "断网");
    {
        auto east = m_east->open();
        EXPECT_EQ(east->backend(), Backend::Postgres);
    }
    {
        Database file(DatabaseTarget{m_eastFolder.path(), std::nullopt});
        EXPECT_TRUE(VipRepository(file).monthlyCard("苏C22222")) << "cards copied down again";
    }

    // Once: again, and again after the file forgot how far it got (a stop between the two commits).
    EXPECT_EQ(m_east->reconnect().passages, 0);
    {
        Database file(DatabaseTarget{m_eastFolder.path(), std::nullopt});
        file.session() << "UPDATE FALLBACK_MARK SET above = 0";
    }
    EXPECT_EQ(m_east->reconnect().passages, 0);
    EXPECT_EQ(sharedPlates().size(), 3u);

    // The passage that was under way ends in the file; the next round takes it.
    {
        Database file(DatabaseTarget{m_eastFolder.path(), std::nullopt});
        PassageJournal(file, m_clock)
            .complete(underWay, {.amount = 1, .other = std::nullopt, .photo = "", .unreportedReason = ""});
    }
    EXPECT_EQ(m_east->reconnect().passages, 1);
    EXPECT_EQ(sharedPlates().front(), "京A00004");
}

TEST_F(TwoBoothsOneServer, AConnectionFollowsTheBoothToItsFileAndBack) {
    const std::shared_ptr<BoothStore> east(m_east.release());
    BoothConnection connection(east);
    const auto log = [&](const std::string& plate) {
        return connection.run([&](Database& database) {
            OpLogRepository(database, m_clock).insertAction("127.0.0.1", "sn", plate, "东入口", "w", "开闸");
            return database.backend();
        });
    };
    EXPECT_EQ(log("京A00001"), Backend::Postgres);
    serverGone();
    EXPECT_EQ(log("京A00002"), Backend::Sqlite) << "the row the closed connection refused went to the file";
    EXPECT_TRUE(east->fallingBack());
    serverBack();
    EXPECT_EQ(east->reconnect().actions, 1);
    EXPECT_EQ(log("京A00003"), Backend::Postgres) << "back on the server once the booth is";
    std::vector<std::string> plates;
    for (const auto& row : OpLogRepository(m_admin).newestPage()) {
        plates.push_back(row.plate);
    }
    EXPECT_EQ(plates, (std::vector<std::string>{"京A00003", "京A00002", "京A00001"}));
}

TEST(BoothStore, ABoothWithoutASharedDatabaseHasItsFile) {
    TempDir folder;
    BoothStore store(std::nullopt, folder.path());
    auto database = store.open();
    EXPECT_EQ(database->backend(), Backend::Sqlite);
    EXPECT_FALSE(store.fallingBack());
    EXPECT_EQ(store.reconnect().passages, 0);
    EXPECT_EQ(store.boothId().size(), 16u);
    EXPECT_EQ(store.boothId(), store.boothId());
}

} // namespace
} // namespace corvel::test
