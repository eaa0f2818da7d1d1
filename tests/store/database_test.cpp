// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <stdexcept>

namespace corvel::test {
namespace {

std::string pragmaText(Database& database, const std::string& name) {
    std::string value;
    database.session() << "PRAGMA " + name, soci::into(value);
    return value;
}

TEST(Database, OpensVelaDbInWalModeWithFullSync) {
    TempDir folder;
    // A space and non-ASCII characters in the path check that the folder reaches SQLite unchanged.
    const auto programFolder = folder / "程序 目录";
    std::filesystem::create_directories(programFolder);
    Database database(programFolder);

    EXPECT_EQ(database.file(), programFolder / "vela.db");
    EXPECT_TRUE(std::filesystem::exists(programFolder / "vela.db"));
    EXPECT_EQ(pragmaText(database, "journal_mode"), "wal");
    EXPECT_EQ(pragmaText(database, "synchronous"), "2"); // FULL
    // This is the default wait in milliseconds; a test below passes a shorter one to the
    // constructor.
    EXPECT_EQ(pragmaText(database, "busy_timeout"), "5000");
    EXPECT_EQ(database.journalWarning(), "");
}

TEST(Database, WalRefusedBySqliteIsSaidNotIgnored) {
    TempDir folder;
    struct Case {
        const char* name;
        std::string connect;
        const char* keptMode; // nullptr: WAL taken
    };
    // WAL needs a real file and shared memory between connections. SQLite reports no error when it
    // cannot switch; it stays in the old mode, "memory" or "delete" here, and that answer is what
    // has to be noticed.
    const Case cases[] = {
        {"file", "db=\"" + (folder / "plain.db").string() + "\"", nullptr},
        {"in memory", "db=:memory:", "memory"},
        // A file access method without shared memory, as on file systems that cannot map it.
        {"no shared memory", "db=\"file:" + (folder / "noshm.db").string() + "?vfs=unix-none\"", "delete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is opened directly through SOCI because the cases differ in their connect
        // strings, while Database is given a folder.
        soci::session session(soci::sqlite3, c.connect);
        const std::string warning = switchToWal(session, "vela.db");
        if (!c.keptMode) {
            EXPECT_EQ(warning, "");
            continue;
        }
        // The warning names the file by the text passed in, not by the real path: no case here
        // opens a file called vela.db.
        EXPECT_NE(warning.find("vela.db"), std::string::npos) << warning;
        EXPECT_NE(warning.find("WAL"), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.keptMode), std::string::npos) << warning;
    }
}

TEST(Database, MissingFolderIsAnErrorWithTheDatabaseText) {
    TempDir folder;
    try {
        Database database(folder / "missing");
        FAIL() << "opened a database in a folder that does not exist";
    } catch (const std::runtime_error& error) {
        // Only the presence of a text is checked, because its wording comes from the database
        // library.
        EXPECT_NE(std::string(error.what()), "");
    }
}

TEST(Database, AWriterOfAnotherConnectionMakesAStatementWaitNotCorrupt) {
    TempDir folder;
    Database first(folder.path());
    ensureSchema(first);
    // Waits 20 ms for a lock instead of the default 5000, so the refused write below fails
    // quickly.
    Database second(folder.path(), std::chrono::milliseconds(20));
    InOutRecordRepository records(second);
    {
        soci::transaction writing(first.session());
        // This insert stays uncommitted and holds the write lock. SQLite allows one writer at a
        // time, so the second connection cannot write until the commit.
        InOutRecordRepository(first).insertPassage({.plate = "A1"});
        try {
            records.insertPassage({.plate = "B1"});
            FAIL() << "wrote while another connection held the write lock";
        } catch (const soci::soci_error& error) {
            EXPECT_NE(std::string(error.what()).find("locked"), std::string::npos) << error.what();
        }
        EXPECT_TRUE(records.newestPage().empty()); // readers see only what was committed
        writing.commit();
    }
    // The same repository is used again: a refused write must leave its connection usable.
    records.insertPassage({.plate = "B1"});
    std::vector<std::string> plates;
    for (const auto& row : InOutRecordRepository(first).newestPage()) {
        plates.push_back(row.plate);
    }
    // Newest first, with B1 present once: the refused attempt left no row behind.
    EXPECT_EQ(plates, (std::vector<std::string>{"B1", "A1"}));
}

TEST(Database, StatementErrorsCarryTheDatabaseText) {
    TempDir folder;
    Database database(folder.path());
    try {
        // ensureSchema is deliberately not called, so the file is empty and the query has no table
        // to read.
        InOutRecordRepository(database).newestPage();
        FAIL() << "read a table that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no such table"), std::string::npos) << error.what();
    }
}

TEST(Schema, CreatesTheFourTablesOnceAndKeepsTheirRows) {
    TempDir folder;
    {
        Database database(folder.path());
        ensureSchema(database);
        InOutRecordRepository(database).insertPassage({.plate = "京A12345"});
    }
    Database database(folder.path());
    // The second call meets a file that already has its tables and a row; recreating them would
    // lose the row counted below.
    ensureSchema(database);
    // The lower-case name at the end checks that TableExists ignores case, as SQLite does for
    // table names.
    for (const char* table : {"IN_OUT_RECORD", "OP_LOG", "QZ_SETTING", "VIP", "in_out_record"}) {
        EXPECT_TRUE(TableExists(database.session(), table)) << table;
    }
    // ACCOUNTS is not part of the schema step; ensureAccountsTable creates it separately.
    EXPECT_FALSE(TableExists(database.session(), "ACCOUNTS"));
    EXPECT_EQ(InOutRecordRepository(database).newestPage().size(), 1u);
    EXPECT_EQ(pragmaText(database, "user_version"), std::to_string(kSchemaVersion));
}

TEST(Schema, PlateLookupsUseAnIndex) {
    TempDir folder;
    Database database(folder.path());
    ensureSchema(database);
    const std::string query =
        "EXPLAIN QUERY PLAN SELECT * FROM IN_OUT_RECORD WHERE plate = 'x' ORDER BY id DESC";
    soci::rowset<soci::row> plan = database.session().prepare << query;
    std::string detail;
    for (const auto& row : plan) {
        // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step, which names the
        // index used. A full scan would not mention the plate index.
        detail += row.get<std::string>(3);
    }
    EXPECT_NE(detail.find("IN_OUT_RECORD_plate"), std::string::npos) << detail;
}

TEST(Accounts, ADatabaseWithoutAccountsGetsItOnceWithoutAMessage) {
    TempDir folder;
    ScriptedPrompter prompter;
    {
        Database database(folder.path());
        ensureSchema(database);
        ASSERT_FALSE(TableExists(database.session(), "ACCOUNTS"));
        ensureAccountsTable(database, prompter);
        EXPECT_TRUE(TableExists(database.session(), "ACCOUNTS"));
        // This row is the witness: if the second call dropped and recreated the table, the count
        // below would be 0 instead of 1.
        database.session() << "INSERT INTO ACCOUNTS (username) VALUES ('kept')";
    }
    Database database(folder.path());
    // The same prompter serves both calls, so the empty lists at the end cover the creation as
    // well as the repeat.
    ensureAccountsTable(database, prompter);
    int rows = 0;
    database.session() << "SELECT COUNT(*) FROM ACCOUNTS", soci::into(rows);
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(prompter.messages().empty());
    EXPECT_TRUE(prompter.errors().empty());
}

TEST(Accounts, AnObjectAlreadyNamedAccountsIsShownAndTolerated) {
    TempDir folder;
    ScriptedPrompter prompter;
    Database database(folder.path());
    // A view takes the name without being a table, so creating the table runs into an error from
    // the database.
    database.session() << "CREATE VIEW ACCOUNTS AS SELECT 1 AS id";

    EXPECT_NO_THROW(ensureAccountsTable(database, prompter));
    ASSERT_EQ(prompter.messages().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // database's own wording open.
    EXPECT_EQ(prompter.messages()[0].rfind("捕获异常：", 0), 0u) << prompter.messages()[0];
}

TEST(Accounts, CreationFailuresAreShownAndOnlyAlreadyExistsIsSwallowed) {
    struct Case {
        const char* error;
        bool passedOn;
    };
    // The text of the error decides: an "already exists" message, in Chinese or in English, is
    // swallowed, and the locked database is passed on to the caller.
    const Case cases[] = {
        {"表 'ACCOUNTS' 已经存在。", false},
        {"table ACCOUNTS already exists", false},
        {"database is locked", true},
    };
    for (const auto& c : cases) {
        ScriptedPrompter prompter;
        // The creation step is passed in as a function, so a failure can be staged without a
        // database.
        const auto create = [&] { throw std::runtime_error(c.error); };
        if (c.passedOn) {
            EXPECT_THROW(createAccountsTableGuarded(prompter, create), std::runtime_error) << c.error;
        } else {
            EXPECT_NO_THROW(createAccountsTableGuarded(prompter, create)) << c.error;
        }
        // The message is shown in both outcomes, so an error that is passed on has been reported
        // to the user once already.
        EXPECT_EQ(prompter.messages(), std::vector<std::string>{std::string("捕获异常：") + c.error});
    }
}

} // namespace
} // namespace corvel::test
