// SPDX-License-Identifier: GPL-3.0-or-later
// The shared PostgreSQL database: how a booth finds it, how booths that start together make its
// tables once, and two booths working on it side by side.
#include "app/program_settings.h"
#include "platform/secret_protection.h"
#include "store/account_repository.h"
#include "store/card_validity.h"
#include "store/connection_state.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/remembered_password.h"
#include "store/row_fetch.h"
#include "store/setting_repository.h"
#include "store/vip_repository.h"
#include "store_fixture.h"
#include "support/scoped_config_home.h"
#include "support/scripted_prompter.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace corvel::test {
namespace {

/// settings.ini of a booth that joins the shared database, its password protected for this user.
std::string joiningSettings(const PostgresConnection& c, const std::string& protectedPassword) {
    return "DatabaseHost = " + c.host + "\nDatabasePort = " + std::to_string(c.port) +
           "\nDatabaseName = " + c.database + "\nDatabaseUser = " + c.user +
           "\nDatabasePassword = " + protectedPassword + "\nDatabaseSchema = " + c.schema + "\n";
}

/// The server's plan for the plate search of text, as the repository asks it.
std::string planOf(Database& database, const std::string& text) {
    soci::rowset<std::string> lines =
        (database.session().prepare << "EXPLAIN SELECT id FROM IN_OUT_RECORD WHERE " +
                                           *database.dialect().indexedPlateContains() +
                                           " ORDER BY id DESC LIMIT 10",
         soci::use(text, "piece"), soci::use(text, "text"));
    std::string plan;
    for (const auto& line : lines) {
        plan += line + "\n";
    }
    return plan;
}

TEST(PostgresConnection, TheConnectAddressEncodesEveryPart) {
    const PostgresConnection c{"db.example", 6543, "car park", "o'neil", "p@w :x/", "Booth's"};
    EXPECT_EQ(postgresConnectString(c),
              "postgresql://o%27neil:p%40w%20%3Ax%2F@db.example:6543/car%20park?connect_timeout=5&"
              "application_name=corvel-tools&options=-cclient_min_messages%3Dwarning%20"
              "-csearch_path%3D%22Booth%27s%22%2Cpublic");
    EXPECT_EQ(postgresConnectString({"::1", 5432, "d", "u", "", ""}),
              "postgresql://u@[::1]:5432/d?connect_timeout=5&application_name=corvel-tools&"
              "options=-cclient_min_messages%3Dwarning");
}

TEST(PostgresConnection, SettingsNameItWithAProtectedPasswordOnly) {
    TempDir home;
    const SecretProtector protector(home / "secret.key");
    ProgramSettings settings;
    EXPECT_EQ(postgresConnectionOf(settings, protector), std::nullopt) << "no host: the booth's own file";

    settings.databaseHost = "127.0.0.5";
    settings.databaseUser = "booth";
    EXPECT_THROW(postgresConnectionOf(settings, protector), StoreError) << "no database name";
    settings.databaseName = "carpark";

    settings.databasePassword = "secret";
    try {
        postgresConnectionOf(settings, protector);
        FAIL() << "took a password in clear text";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("--protect-password"), std::string::npos) << error.what();
    }

    settings.databasePassword = protector.protect("secret");
    const auto connection = postgresConnectionOf(settings, protector);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->password, "secret");
    EXPECT_EQ(connection->port, 5432);
    EXPECT_EQ(connection->database, "carpark");

    const SettingsLoad load =
        parseProgramSettings("DatabasePort = 70000\nDatabasePort = 6000\n", "settings.ini");
    EXPECT_EQ(load.settings.databasePort, 6000);
    ASSERT_EQ(load.warnings.size(), 1u);
    EXPECT_NE(load.warnings[0].find("DatabasePort"), std::string::npos);
}

TEST(PostgresConnection, AProgramFolderWhoseSettingsNameTheServerOpensIt) {
    TempDir folder;
    ScopedConfigHome config(folder / "config");
    const PostgresConnection shared = freshPostgres();
    const SecretProtector protector(defaultSecretKeyPath());
    writeFile(programSettingsFile(folder.path()),
              joiningSettings(shared, protector.protect(shared.password)));

    Database database(folder.path());
    EXPECT_EQ(database.backend(), Backend::Postgres);
    EXPECT_TRUE(database.file().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "vela.db")) << "no local file made";
    EXPECT_EQ(database.description(), shared.user + "@127.0.0.1:" + std::to_string(shared.port) + "/corvel");
    ensureSchema(database);
    EXPECT_TRUE(TableExists(database.session(), "in_out_record"));
    std::string schema;
    database.session() << "SELECT current_schema()", soci::into(schema);
    EXPECT_EQ(schema, shared.schema);
}

TEST(PostgresConnection, AWrongPasswordIsTheServersRefusal) {
    PostgresConnection shared = freshPostgres();
    shared.password = "wrong";
    try {
        Database database(DatabaseTarget{{}, shared});
        FAIL() << "connected with a wrong password";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("password"), std::string::npos) << error.what();
    }
}

TEST(PostgresConnection, AQueryOnAConnectionTheServerClosedIsRunOnceMoreOnANewOne) {
    const DatabaseTarget shared{{}, freshPostgres()};
    Database admin(shared);
    ensureSchema(admin);
    InOutRecordRepository(admin).insertPassage({.plate = "京A00001"});
    Database grid(shared);
    ASSERT_EQ(InOutRecordRepository(grid).newestPage().size(), 1u);

    ASSERT_GE(cutOtherConnections(admin), 1) << "the server restarted under the record window";
    int tries = 0;
    const auto rows = withReopen(grid, [&] {
        ++tries;
        return InOutRecordRepository(grid).newestPage();
    });
    EXPECT_EQ(tries, 2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].plate, "京A00001");

    // A statement that fails on a working connection is not run twice.
    tries = 0;
    EXPECT_THROW(withReopen(grid,
                            [&] {
                                ++tries;
                                grid.session() << "SELECT id FROM NO_SUCH_TABLE";
                            }),
                 soci::soci_error);
    EXPECT_EQ(tries, 1);
}

TEST(PostgresSchema, BoothsStartingTogetherMakeItOnce) {
    const DatabaseTarget target{{}, freshPostgres()};
    constexpr int kBooths = 6;
    std::vector<std::string> failures(kBooths);
    std::vector<std::thread> booths;
    for (int i = 0; i < kBooths; ++i) {
        booths.emplace_back([&, i] {
            try {
                Database database(target);
                ensureSchema(database);
                ScriptedPrompter prompter;
                ensureAccountsTable(database, prompter);
                if (!prompter.messages().empty()) {
                    failures[i] = "message: " + prompter.messages().front();
                }
            } catch (const std::exception& error) {
                failures[i] = error.what();
            }
        });
    }
    for (auto& booth : booths) {
        booth.join();
    }
    for (int i = 0; i < kBooths; ++i) {
        EXPECT_EQ(failures[i], "") << "booth " << i;
    }
    Database database(target);
    for (const char* table :
         {"IN_OUT_RECORD", "OP_LOG", "QZ_SETTING", "VIP", "PASSAGE_PENDING", "ACCOUNTS"}) {
        EXPECT_TRUE(TableExists(database.session(), table)) << table;
    }
    EXPECT_FALSE(TableExists(database.session(), "PLATE_GRAMS"));
    EXPECT_EQ(postgresSchemaVersion(database.session()), kPostgresSchemaVersion);
    int versions = 0;
    database.session() << "SELECT count(*) FROM CORVEL_SCHEMA", soci::into(versions);
    EXPECT_EQ(versions, 1);
}

/// The elements of an array the server's function fn gives for text, sorted.
std::vector<std::string> piecesBy(Database& database, const std::string& fn, const std::string& text) {
    std::vector<std::string> pieces = store_detail::fetchRows<std::string>(
        database.session(), "SELECT unnest(" + fn + "(lower(:text)))",
        [](soci::statement& statement, std::string& piece) { store_detail::intoFields(statement, piece); },
        text);
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

TEST(PostgresSchema, PlatesAreIndexedByTheirPiecesOfOneToThreeCharacters) {
    Database database(DatabaseTarget{{}, freshPostgres()});
    ensureSchema(database);
    const auto pieces = [&](const std::string& plate) {
        return piecesBy(database, "corvel_plate_pieces", plate);
    };
    EXPECT_EQ(pieces("京A1"), (std::vector<std::string>{"1", "a", "a1", "京", "京a", "京a1"}));
    EXPECT_EQ(pieces("使"), (std::vector<std::string>{"使"}));
    EXPECT_TRUE(pieces("").empty());
    const auto wanted = [&](const std::string& text) {
        return piecesBy(database, "corvel_plate_wanted", text);
    };
    EXPECT_EQ(wanted("无"), (std::vector<std::string>{"无"}));
    EXPECT_EQ(wanted("A1B"), (std::vector<std::string>{"a1b"}));
    EXPECT_EQ(wanted("无此车牌"), (std::vector<std::string>{"无此车", "此车牌"}));
    EXPECT_TRUE(wanted("").empty());
}

TEST(PostgresSchema, ADatabaseOfThePreviousVersionGetsThePlatePiecesIndexOnItsNextStart) {
    const DatabaseTarget target{{}, freshPostgres()};
    Database database(target);
    ensureSchema(database);
    InOutRecordRepository(database).insertPassage({.plate = "京A12345"});
    InOutRecordRepository(database).insertPassage({.plate = "使0001"});
    soci::session& sql = database.session();
    // What version 4 made: a trigram index, no pieces.
    sql << "DROP INDEX IN_OUT_RECORD_plate_pieces";
    sql << "DROP FUNCTION corvel_plate_wanted(TEXT)";
    sql << "DROP FUNCTION corvel_plate_pieces(TEXT)";
    sql << "CREATE EXTENSION IF NOT EXISTS pg_trgm";
    sql << "CREATE INDEX IN_OUT_RECORD_plate_trgm ON IN_OUT_RECORD USING gin (lower(CAST(plate AS TEXT)) "
           "gin_trgm_ops)";
    sql << "UPDATE CORVEL_SCHEMA SET version = 4";

    Database restarted(target);
    ensureSchema(restarted);
    EXPECT_EQ(postgresSchemaVersion(restarted.session()), kPostgresSchemaVersion);
    int indexes = 0;
    restarted.session() << "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() "
                           "AND indexname IN ('in_out_record_plate_pieces', 'in_out_record_plate_trgm')",
        soci::into(indexes);
    EXPECT_EQ(indexes, 1) << "the pieces index made, the trigram one gone";
    const auto rows = InOutRecordRepository(restarted).byPlateLike("使");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].plate, "使0001");
    EXPECT_EQ(InOutRecordRepository(restarted).byPlateLike("a1").size(), 1u);
}

TEST(PostgresSchema, ARarePieceIsReadThroughTheIndexAndACommonOneFromTheNewestRows) {
    Database database(DatabaseTarget{{}, freshPostgres()});
    ensureSchema(database);
    soci::session& sql = database.session();
    // Two hundred thousand passages of regular plates and one embassy car, with the statistics
    // autovacuum gathers.
    sql << "INSERT INTO IN_OUT_RECORD (plate) SELECT '京' || chr(65 + x % 26) || lpad(CAST(x * 7919 % 100000 "
           "AS TEXT), 5, '0') FROM generate_series(1, 200000) AS x";
    sql << "INSERT INTO IN_OUT_RECORD (plate) VALUES ('使01234')";
    sql << "ANALYZE IN_OUT_RECORD";
    for (const char* rare : {"使", "无", "无此", "使0", "无此车牌"}) {
        const std::string plan = planOf(database, rare);
        EXPECT_NE(plan.find("in_out_record_plate_pieces"), std::string::npos) << rare << "\n" << plan;
    }
    for (const char* common : {"京", "京A", "1"}) {
        const std::string plan = planOf(database, common);
        EXPECT_EQ(plan.find("in_out_record_plate_pieces"), std::string::npos) << common << "\n" << plan;
        EXPECT_NE(plan.find("in_out_record_pkey"), std::string::npos) << common << "\n" << plan;
    }
}

TEST(PostgresSchema, AnAccountsObjectMadeByAnotherIsShownAndTolerated) {
    const DatabaseTarget target{{}, freshPostgres()};
    Database database(target);
    database.session() << "CREATE VIEW ACCOUNTS AS SELECT 1 AS id";
    ScriptedPrompter prompter;
    EXPECT_NO_THROW(ensureAccountsTable(database, prompter));
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_EQ(prompter.messages()[0].rfind("捕获异常：", 0), 0u) << prompter.messages()[0];
}

TEST(TwoBooths, SeeEachOthersPassagesLogsAndMonthlyCards) {
    // Two program folders, as two booths have, whose settings name one database.
    TempDir eastFolder;
    TempDir westFolder;
    ScopedConfigHome config(eastFolder / "config");
    const PostgresConnection shared = freshPostgres();
    const SecretProtector protector(defaultSecretKeyPath());
    for (const TempDir* folder : {&eastFolder, &westFolder}) {
        writeFile(programSettingsFile(folder->path()),
                  joiningSettings(shared, protector.protect(shared.password)));
    }
    Database east(eastFolder.path());
    ensureSchema(east);
    Database west(westFolder.path());
    ensureSchema(west);
    const LocalClock clock = [] { return std::string("2026-03-01 08:00:00"); };

    const long long inAtEast =
        InOutRecordRepository(east, clock)
            .insertPassage({.ip = "127.0.0.11", .plate = "京A12345", .lane = "东入口"});
    const long long outAtWest =
        InOutRecordRepository(west, clock)
            .insertPassage({.ip = "127.0.0.21", .plate = "京A12345", .lane = "西出口"});
    EXPECT_LT(inAtEast, outAtWest) << "one sequence of ids for the car park";
    for (Database* booth : {&east, &west}) {
        const auto rows = InOutRecordRepository(*booth).byPlate("京a12345");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].lane, "西出口");
        EXPECT_EQ(rows[1].lane, "东入口");
        EXPECT_EQ(rows[1].create_time, "2026-03-01 08:00:00");
    }
    OpLogRepository(west, clock).insertAction("127.0.0.21", "sn", "京A12345", "西出口", "w", "开闸");
    ASSERT_EQ(OpLogRepository(east).newestPage().size(), 1u);

    // A card sold at the east booth lets the car out at the west one.
    EXPECT_EQ(VipRepository(west).monthlyCard("沪B77777"), std::nullopt);
    VipRepository(east, clock).add({.plate = "沪B77777", .expire_time = "2026-12-31", .amount = 300});
    const auto card = VipRepository(west).monthlyCard("沪b77777");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->expire_time, "2026-12-31 23:59:59");
    EXPECT_EQ(cardStanding(card->expire_time, "2026-03-01 08:00:00"), CardStanding::Valid);

    // Each booth keeps its own settings and logins: the remembered account and its password,
    // protected for the user of that computer only, would be of no use (a garbled password box)
    // at the other booth, and its switches are its own.
    SettingRepository(east).saveSetting("user", "东岗");
    SettingRepository(east).saveSetting("东岗", protectPassword(protector, "pw"));
    SettingRepository(west).saveSetting("isopen", "True");
    EXPECT_EQ(SettingRepository(west).read("user"), std::nullopt);
    EXPECT_EQ(SettingRepository(east).read("isopen"), std::nullopt);
    ScriptedPrompter prompter;
    ensureAccountsTable(east, prompter);
    ensureAccountsTable(west, prompter);
    AccountRepository(east, clock).recordLogin("东岗");
    EXPECT_EQ(AccountRepository(east).latest(5).size(), 1u);
    EXPECT_TRUE(AccountRepository(west).latest(5).empty());
    EXPECT_TRUE(std::filesystem::exists(eastFolder / "vela.db")) << "they live in the booth's own file";
    EXPECT_FALSE(TableExists(east.session(), "ACCOUNTS")) << "not on the server";
}

} // namespace
} // namespace corvel::test
