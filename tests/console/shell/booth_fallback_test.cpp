// SPDX-License-Identifier: GPL-3.0-or-later
// A booth console on the car park's shared server that loses it: its cars are written to the
// booth's own file, the attendant is told, and once the server is back it holds every passage
// once, each completed on its own row.
#include "app/program_settings.h"
#include "console/road/road_texts.h"
#include "console/shell/booth_console.h"
#include "console/shell/booth_logic.h"
#include "console/shell/console_texts.h"
#include "console_fixture.h"
#include "devices/camera_libraries.h"
#include "platform/secret_protection.h"
#include "store/booth_store.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"
#include "store/vip_repository.h"
#include "support/build_paths.h"
#include "support/pg_store.h"
#include "support/scoped_config_home.h"
#include "support/wait_until.h"

#include <soci/soci.h>

#include <algorithm>
#include <map>
#include <thread>

namespace corvel::test {
namespace {

using namespace std::chrono_literals;

/// What each car's record says once its report ended: every card here ran out, and the lane
/// says so with the car's own plate. A report completed on another car's row shows at once.
std::string expiredText(const std::string& plate) {
    return plate + road_texts::kCardExpired;
}

/// The booth console of a car park whose passages, cards and logs are on the shared server,
/// working without the cloud (its monthly cards are looked up in the database). The booth logs
/// in with a role of its own, which the test shuts out of the server (its connections cut, new
/// ones refused) and lets in again: to the booth that is the server gone away and back.
class BoothOnASharedServer : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        m_config = std::make_unique<ScopedConfigHome>(root / "config");
        m_shared = freshPostgres();
        m_admin = std::make_unique<Database>(DatabaseTarget{{}, m_shared});
        ensureSchema(*m_admin);
        m_role = "booth_" + m_shared.schema;
        soci::session& sql = m_admin->session();
        sql << "CREATE ROLE " + m_role + " LOGIN PASSWORD 'booth-pw'";
        sql << "GRANT USAGE, CREATE ON SCHEMA " + m_shared.schema + " TO " + m_role;
        sql << "GRANT ALL ON ALL TABLES IN SCHEMA " + m_shared.schema + " TO " + m_role;
        sql << "GRANT ALL ON ALL SEQUENCES IN SCHEMA " + m_shared.schema + " TO " + m_role;
        const SecretProtector protector(defaultSecretKeyPath());
        writeFile(programSettingsFile(program),
                  "DatabaseHost = " + m_shared.host + "\nDatabasePort = " + std::to_string(m_shared.port) +
                      "\nDatabaseName = " + m_shared.database + "\nDatabaseUser = " + m_role +
                      "\nDatabasePassword = " + protector.protect("booth-pw") +
                      "\nDatabaseSchema = " + m_shared.schema + "\n");
        VipRepository cards(*m_admin);
        for (const char* plate : {"京E00001", "京E00002", "京E00003", "京E00004"}) {
            cards.add({.plate = plate, .expire_time = "2020-01-01 00:00:00"});
        }

        writeFile(current / "temp/lane.list",
                  R"({"code":0,"message":"","data":[{"laneName":"东入口","ip":"127.0.0.11","action":0}]})");
        writeFile(current / "temp/dev.list", "127.0.0.11\r\n");
        prepareLogin();
        login("demo", "123456", true);
        ASSERT_EQ(sharedDatabase().backend(), Backend::Postgres);
        BoothConsole::Ports ports{
            scheduler, prompter, *transport, sessions, *link, sharedDatabase(), [this] { return now; }, {}};
        m_console = std::make_unique<BoothConsole>(ports, Folders{program, current},
                                                   BoothConsole::Settings{sim->baseUrl(), "GBK"},
                                                   ConsoleScreen{1366, 768});
        m_libraries = std::make_unique<CameraLibraries>(camsimFolder());
        m_logic = std::make_unique<BoothLogic>(
            *m_console,
            BoothLogic::Ports{scheduler, prompter, *transport, sessions, *link, workers, *m_libraries,
                              *debugLog},
            BoothLogic::Settings{program, sim->baseUrl(), sim->baseUrl(), "", "qorvt", "GBK"});
        m_console->FormCreate(consoles.booth->laneList);
        // At start the booth copies the cards into its file, for an outage to come.
        ASSERT_TRUE(scheduler.runUntil([&] { return fileRows("VIP") == 4 && workers.busy() == 0; }));
        scheduler.runPending();
    }

    void TearDown() override {
        if (m_admin) {
            serverBack();
        }
        if (m_logic) {
            m_logic->close();
        }
        if (m_console) {
            m_console->FormClose();
        }
        m_logic.reset();
        m_console.reset();
        ConsoleFixture::TearDown();
    }

    void serverGone() {
        m_admin->session() << "ALTER ROLE " + m_role + " NOLOGIN";
        int cut = 0;
        m_admin->session()
            << "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = :role",
            soci::use(m_role), soci::into(cut);
    }
    void serverBack() { m_admin->session() << "ALTER ROLE " + m_role + " LOGIN"; }

    /// The camera library hands the plate over on a thread of its own; the record is written
    /// before deliver() returns. The lane takes the car up when the engine runs.
    void arrive(const std::string& plate) {
        std::thread library([&] {
            LaneHandover handover;
            handover.plate = plate;
            EXPECT_TRUE(m_console->eventRouter().deliver(1, handover));
        });
        library.join();
    }
    /// The engine takes up every car handed over and reports it; the ledger has tried to write it.
    void reportAll() {
        ASSERT_TRUE(scheduler.runUntil([&] { return workers.busy() == 0; }));
        scheduler.runPending();
        m_logic->ledger().flush();
    }
    /// One round of the booth's database, as its timer starts it, run to its end.
    void storeRound() {
        scheduler.advance(BoothLogic::kStoreRound);
        ASSERT_TRUE(scheduler.runUntil([&] { return workers.busy() == 0; }));
        scheduler.runPending();
    }

    /// plate -> what its record says, of every row on the server (a plate twice fails).
    std::map<std::string, std::string> serverPassages() { return passagesOf(*m_admin); }
    std::map<std::string, std::string> filePassages() {
        Database file(DatabaseTarget{program, std::nullopt});
        return passagesOf(file);
    }
    std::map<std::string, std::string> passagesOf(Database& database) {
        std::map<std::string, std::string> passages;
        for (const InOutRecord& row : InOutRecordRepository(database).newestPage()) {
            EXPECT_TRUE(passages.emplace(row.plate, row.other).second) << row.plate << " written twice";
        }
        return passages;
    }
    long long pendingOnServer() {
        long long pending = 0;
        m_admin->session() << "SELECT count(*) FROM PASSAGE_PENDING", soci::into(pending);
        return pending;
    }
    long long fileRows(const std::string& table) {
        try {
            Database file(DatabaseTarget{program, std::nullopt});
            long long rows = 0;
            file.session() << "SELECT count(*) FROM " + table, soci::into(rows);
            return rows;
        } catch (const std::exception&) {
            return -1; // the booth has not made the table yet
        }
    }

    std::unique_ptr<ScopedConfigHome> m_config;
    PostgresConnection m_shared;
    std::unique_ptr<Database> m_admin; ///< the test's view of the server
    std::string m_role;
    std::unique_ptr<BoothConsole> m_console;
    std::unique_ptr<CameraLibraries> m_libraries;
    std::unique_ptr<BoothLogic> m_logic;
};

TEST_F(BoothOnASharedServer, CarsOfAnOutageGoToTheBoothsFileAndReachTheServerOnce) {
    arrive("京E00001");
    reportAll();
    EXPECT_EQ(serverPassages(), (std::map<std::string, std::string>{{"京E00001", expiredText("京E00001")}}));

    serverGone();
    arrive("京E00002");
    arrive("京E00003");
    EXPECT_TRUE(m_logic->ledger().lanesHeld().empty()) << "no car waits in memory for the server";
    EXPECT_EQ(m_logic->ledger().problem(), "");
    reportAll();
    // The card look-ups went to the file's copy of the cards.
    EXPECT_EQ(filePassages(), (std::map<std::string, std::string>{{"京E00002", expiredText("京E00002")},
                                                                  {"京E00003", expiredText("京E00003")}}));
    scheduler.advance(2s);
    const ConsoleView view = m_console->views().console.current();
    EXPECT_EQ(view.databaseNotice, console_texts::kOnBoothFile) << "the attendant is told";
    ASSERT_FALSE(view.DBGrid1->empty());
    EXPECT_EQ(view.DBGrid1->front().plate, "京E00003") << "the grid shows the cars the file took";
    EXPECT_EQ(prompter.errors(), std::vector<std::string>{}) << "no error box for each car";
    const LinkLight light = m_logic->linkStrip().current().lights.back();
    EXPECT_EQ(light.level, LinkLevel::Slow);
    ASSERT_NE(m_logic->store().problem(), "");
    EXPECT_NE(light.toolTip.find(m_logic->store().problem()), std::string::npos) << light.toolTip;

    storeRound();
    EXPECT_TRUE(m_logic->store().fallingBack()) << "the server is still away";
    EXPECT_EQ(serverPassages().size(), 1u);

    serverBack();
    storeRound();
    EXPECT_FALSE(m_logic->store().fallingBack());
    EXPECT_NE(readFile(debugLog->path())
                  .find(std::string(console_texts::kCopiedUpPassages) + "2" +
                        console_texts::kCopiedUpActions + "0"),
              std::string::npos)
        << "the log says what went up";
    arrive("京E00004");
    reportAll();
    storeRound();
    scheduler.advance(2s);
    EXPECT_EQ(m_console->views().console.current().databaseNotice, "");
    EXPECT_EQ(m_logic->linkStrip().current().lights.back().level, LinkLevel::Ok);
    const std::map<std::string, std::string> expected{{"京E00001", expiredText("京E00001")},
                                                      {"京E00002", expiredText("京E00002")},
                                                      {"京E00003", expiredText("京E00003")},
                                                      {"京E00004", expiredText("京E00004")}};
    EXPECT_EQ(serverPassages(), expected) << "every passage once, none lost, none doubled";
    EXPECT_EQ(pendingOnServer(), 0);
    EXPECT_EQ(filePassages().size(), 2u) << "the car after the outage went to the server";
}

TEST_F(BoothOnASharedServer, AReportEndsOnTheRowItsArrivalWroteWhicheverWayTheBoothWorksByThen) {
    // Arrived on the server, whose report ends only after the server went away.
    arrive("京E00001");
    serverGone();
    // Arrived in the file (the same record id there as the first car's on the server).
    arrive("京E00002");
    reportAll();
    EXPECT_EQ(serverPassages(), (std::map<std::string, std::string>{{"京E00001", ""}}))
        << "completed on its own row once the server is back, never on the file's row of that id";
    EXPECT_EQ(filePassages(), (std::map<std::string, std::string>{{"京E00002", expiredText("京E00002")}}));

    // Arrived in the file, whose report ends only after the server came back.
    arrive("京E00003");
    serverBack();
    m_logic->store().reconnect();
    reportAll();
    storeRound();
    EXPECT_EQ(serverPassages(), (std::map<std::string, std::string>{{"京E00001", expiredText("京E00001")},
                                                                    {"京E00002", expiredText("京E00002")},
                                                                    {"京E00003", expiredText("京E00003")}}));
    EXPECT_EQ(pendingOnServer(), 0) << "every report that ended left the pending list";
    EXPECT_EQ(filePassages(), (std::map<std::string, std::string>{{"京E00002", expiredText("京E00002")},
                                                                  {"京E00003", expiredText("京E00003")}}));
}

} // namespace
} // namespace corvel::test
