// SPDX-License-Identifier: GPL-3.0-or-later
// --copy-database: every table from a booth's file to the shared database and back, the same rows
// at both ends, and a clear failure when they are not.
#include "platform/secret_protection.h"
#include "store/account_repository.h"
#include "store/database_copy.h"
#include "store/database_location.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"
#include "store/passage_journal.h"
#include "store/setting_repository.h"
#include "store/store_commands.h"
#include "store/vip_repository.h"
#include "store_fixture.h"
#include "support/scripted_prompter.h"

#include <cstdlib>
#include <sstream>

namespace corvel::test {
namespace {

/// Everything the program reads from a database, as text, to compare two of them.
std::string everything(Database& database) {
    // Two databases are compared through these texts, so a difference in a printed field or in the
    // row order shows up. The ids are printed too: a copy that renumbered its rows would not
    // compare equal.
    std::ostringstream text;
    for (const auto& r : InOutRecordRepository(database).newestPage()) {
        text << "R " << r.id << '|' << r.ip << '|' << r.sn << '|' << r.plate << '|' << r.lane << '|'
             << r.create_time << '|' << r.worker_id << '|' << r.amount << '|' << r.paction << '|' << r.other
             << '|' << r.photo << '\n';
    }
    for (const auto& e : OpLogRepository(database).newestPage()) {
        text << "L " << e.id << '|' << e.plate << '|' << e.create_time << '|' << e.op << '\n';
    }
    for (const auto& c : VipRepository(database).newestPage()) {
        text << "V " << c.id << '|' << c.plate << '|' << c.expire_time << '|' << c.username << '|' << c.amount
             << '|' << c.create_time << '\n';
    }
    for (const auto& a : AccountRepository(database).latest(10)) {
        text << "A " << a.id << '|' << a.username << '|' << a.create_time << '|' << a.login_time << '\n';
    }
    for (const auto& p : PassageJournal(database).unreported()) {
        text << "P " << p.recordId << '|' << p.lane << '|' << p.plate << '|' << p.reason << '\n';
    }
    // Settings are looked up by key, so only these two are compared. A missing one prints as "-",
    // which keeps it distinct from one that holds an empty value.
    text << "S " << SettingRepository(database).read("isopen").value_or("-") << '|'
         << SettingRepository(database).read("O'Brien").value_or("-") << '\n';
    return text.str();
}

/// A booth's file with a little of everything, gaps in the ids included.
void fill(Database& database) {
    // ensureSchema does not create ACCOUNTS, so ensureAccountsTable has to run as well before
    // recordLogin below can write its row.
    ensureSchema(database);
    ScriptedPrompter prompter;
    ensureAccountsTable(database, prompter);
    const LocalClock clock = [] { return std::string("2026-03-01 08:00:00"); };
    InOutRecordRepository records(database, clock);
    // In a new table the id is i + 1, so these are ids 1 to 30. The values vary on purpose: a
    // quote in the plate when i is divisible by 3 (i = 0 gives O'B0), amounts with fractions (i =
    // 3 gives 3.75), and no remark when i is divisible by 4.
    for (int i = 0; i < 30; ++i) {
        records.insertPassage({.ip = "127.0.0." + std::to_string(i),
                               .plate = i % 3 ? "京A1234" + std::to_string(i) : "O'B" + std::to_string(i),
                               .lane = "东入口",
                               .amount = i * 1.25,
                               .paction = i % 2 ? "出场" : "入场",
                               .other = i % 4 ? std::optional<std::string>("备注") : std::nullopt});
    }
    // Leaves 27 records. The highest id, 30, stays, so the passage that arrives next gets 31 and
    // the table ends with 28 rows. The tests below rely on both numbers.
    database.session() << "DELETE FROM IN_OUT_RECORD WHERE id IN (3, 4, 17)";
    PassageJournal journal(database, clock);
    const long long waiting = journal.arrive({.plate = "沪C55555", .lane = "西出口"}, 2);
    // The non-empty reason keeps the finished passage in the unreported list, which gives
    // PASSAGE_PENDING a row to copy.
    journal.complete(waiting,
                     {.amount = 5, .other = std::nullopt, .photo = "p.jpg", .unreportedReason = "网络中断"});
    OpLogRepository(database, clock).insertAction("127.0.0.1", "sn", "京A12345", "东入口", "w", "开闸");
    VipRepository(database, clock).add({.plate = "苏E00001", .expire_time = "2026-12-31", .amount = 300});
    SettingRepository settings(database);
    settings.add("isopen", "True");
    // A quote in the key and in the value would break a statement that pasted them into its SQL
    // text instead of binding them.
    settings.add("O'Brien", "protected'value");
    AccountRepository(database, clock).recordLogin("值班员");
}

// A database file is named vela.db whatever its folder, so a test that needs several files makes a
// subfolder for each one.
class CopyDatabase : public ::testing::Test {
protected:
    TempDir m_folder;
};

TEST_F(CopyDatabase, EveryTableGoesToPostgresAndBackUnchanged) {
    std::filesystem::create_directories(m_folder / "booth");
    Database local(DatabaseTarget{m_folder / "booth", std::nullopt});
    fill(local);
    const std::string original = everything(local);

    Database shared(DatabaseTarget{{}, freshPostgres()});
    std::vector<CopyProgress> steps;
    const CopyReport up =
        copyDatabase(local, shared, [&](const CopyProgress& step) { steps.push_back(step); });
    EXPECT_TRUE(up.countsMatch());
    EXPECT_EQ(up.tables.size(), 6u);
    EXPECT_EQ(up.timesNotDates, 0);
    EXPECT_EQ(everything(shared), original);
    ASSERT_FALSE(steps.empty());
    // The last progress step must report a finished table, so a display driven by these steps ends
    // on a full count.
    EXPECT_EQ(steps.back().table, "PASSAGE_PENDING");
    EXPECT_EQ(steps.back().done, steps.back().total);

    // New rows of the shared database are numbered after the copied ones.
    const long long next = InOutRecordRepository(shared).insertPassage({.plate = "新A00001"});
    // The copied ids run up to 31. Rows inserted with explicit ids do not advance a PostgreSQL
    // sequence, so the copy has to move it forward itself; otherwise new rows would be numbered
    // from the start and collide with copied ones.
    EXPECT_EQ(next, 32);

    std::filesystem::create_directories(m_folder / "back");
    Database back(DatabaseTarget{m_folder / "back", std::nullopt});
    // The new file has no tables and the test does not call ensureSchema on it, so copyDatabase
    // must create them in its target.
    const CopyReport down = copyDatabase(shared, back);
    EXPECT_TRUE(down.countsMatch());
    // Compared with the shared database and not with the first text, because record 32 was added
    // there after the way up.
    EXPECT_EQ(everything(back), everything(shared));
    // Among the records only the one inserted after the first copy contains "A00". The lookup by
    // part of a plate has to find it although it reached this file through the copy; at(0) throws
    // if the result is empty.
    EXPECT_EQ(InOutRecordRepository(back).byPlateLike("A00").at(0).plate, "新A00001")
        << "search index filled";
    // Numbering goes on in the file too: 32 came with the copy, so the next record is 33.
    EXPECT_EQ(InOutRecordRepository(back).insertPassage({.plate = "x"}), 33);
}

TEST_F(CopyDatabase, ATargetWithRowsIsRefusedAndLeftAlone) {
    std::filesystem::create_directories(m_folder / "a");
    Database source(DatabaseTarget{m_folder / "a", std::nullopt});
    fill(source);
    Database target(DatabaseTarget{{}, freshPostgres()});
    ensureSchema(target);
    VipRepository(target).add({.plate = "已有", .expire_time = "2027-01-01"});
    try {
        copyDatabase(source, target);
        // FAIL returns from the test instead of throwing, so the handler below cannot mistake it
        // for the expected refusal.
        FAIL() << "copied into a database that holds rows";
    } catch (const StoreError& error) {
        // The message has to name the table that holds rows, so that the user knows what stands in
        // the way.
        EXPECT_NE(std::string(error.what()).find("VIP"), std::string::npos) << error.what();
    }
    // The source has 28 records, yet none may be left here: a refusal must not leave a half-filled
    // target behind.
    EXPECT_TRUE(InOutRecordRepository(target).newestPage().empty());
}

TEST_F(CopyDatabase, TheCommandCopiesBetweenProgramFoldersAndAddressesAndSaysWhenCountsDiffer) {
    std::filesystem::create_directories(m_folder / "booth");
    {
        // The inner block closes this connection before the command opens the same file on its
        // own.
        Database local(DatabaseTarget{m_folder / "booth", std::nullopt});
        fill(local);
    }
    const PostgresConnection shared = freshPostgres();
    ::setenv("PGPASSWORD", shared.password.c_str(), 1);
    // The address carries no password, since one written there is refused (checked further down).
    // The command takes it from PGPASSWORD, set just above for the whole process and removed again
    // near the end of the test.
    const std::string address = "postgresql://" + shared.user + "@127.0.0.1:" + std::to_string(shared.port) +
                                "/" + shared.database + "?schema=" + shared.schema;
    const SecretProtector protector(m_folder / "secret.key");
    // Runs the command with fresh streams, so the texts checked after a call come from that call
    // alone. The status is optional: it is empty when the arguments name no store command.
    auto run = [&](std::vector<std::string> args, std::string input = {}) {
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        const auto status = runStoreCommand(args, in, out, err, false, protector);
        return std::make_tuple(status, out.str(), err.str());
    };

    auto [status, out, err] = run({"--copy-database", (m_folder / "booth").string(), address});
    EXPECT_EQ(status, 0) << err;
    // 30 records minus 3 deleted plus 1 passage makes 28. The final report goes to the output
    // stream, while the progress lines go to the error stream.
    EXPECT_NE(out.find("IN_OUT_RECORD: 28 rows in the source, 28 in the target"), std::string::npos) << out;
    EXPECT_NE(out.find("the row counts match"), std::string::npos) << out;
    EXPECT_NE(err.find("IN_OUT_RECORD: 28 / 28 rows"), std::string::npos) << err;

    // The target is named by its file here, not by its folder. The folder does not exist yet and
    // the command does not create it; the same call succeeds once the folder is there.
    std::tie(status, out, err) = run({"--copy-database", address, (m_folder / "copy" / "vela.db").string()});
    EXPECT_EQ(status, 1) << "no folder to write vela.db in: " << err;
    std::filesystem::create_directories(m_folder / "copy");
    std::tie(status, out, err) = run({"--copy-database", address, (m_folder / "copy" / "vela.db").string()});
    EXPECT_EQ(status, 0) << err;

    // A target that drops rows (here a trigger of its own) is caught by the count at the end.
    Database lossy(DatabaseTarget{{}, freshPostgres()});
    // The trigger needs OP_LOG to exist, so the schema is made first. A target with tables but no
    // rows is still accepted.
    ensureSchema(lossy);
    // A BEFORE trigger that returns NULL skips the row without an error, so the insert appears to
    // succeed and only counting the rows reveals the loss. Rows with even ids are dropped.
    lossy.session() << "CREATE FUNCTION drop_some() RETURNS trigger AS $$ BEGIN IF NEW.id % 2 = 0 THEN "
                       "RETURN NULL; END IF; RETURN NEW; END $$ LANGUAGE plpgsql";
    lossy.session()
        << "CREATE TRIGGER drop_some BEFORE INSERT ON OP_LOG FOR EACH ROW EXECUTE FUNCTION drop_some()";
    std::string schema;
    // The connection details of this database were not kept, so its schema is asked from the
    // server. User, port and database are taken from the first connection.
    lossy.session() << "SELECT current_schema()", soci::into(schema);
    const std::string lossyAddress = "postgresql://" + shared.user +
                                     "@127.0.0.1:" + std::to_string(shared.port) + "/" + shared.database +
                                     "?schema=" + schema;
    {
        // fill wrote log row 1; this one gets id 2, which the trigger drops. Without it OP_LOG
        // would have no even id and its counts would agree.
        Database more(DatabaseTarget{m_folder / "booth", std::nullopt});
        OpLogRepository(more).insertAction("127.0.0.1", "sn", "京A12345", "东入口", "w", "关闸");
    }
    std::tie(status, out, err) = run({"--copy-database", (m_folder / "booth").string(), lossyAddress});
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("OP_LOG: 2 rows in the source, 1 in the target  <-- MISMATCH"), std::string::npos)
        << out;
    EXPECT_NE(err.find("row counts differ"), std::string::npos) << err;

    std::tie(status, out, err) = run({"--copy-database", (m_folder / "nothing").string(), address});
    EXPECT_EQ(status, 1);
    // The target already holds the rows of the first copy and would be refused as well, so status
    // 1 alone proves little. The text shows that the source was the reason.
    EXPECT_NE(err.find("neither a program folder"), std::string::npos) << err;
    std::tie(status, out, err) = run({"--copy-database", "postgresql://u:pw@h/db", address});
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("PGPASSWORD"), std::string::npos) << err;
    // A missing argument is a usage error with status 2, distinct from the 1 of a copy that
    // failed.
    std::tie(status, out, err) = run({"--copy-database", address});
    EXPECT_EQ(status, 2);
    // An unknown option yields no status at all, so the caller can tell that the arguments were
    // not meant for this function.
    EXPECT_EQ(std::get<0>(run({"--something-else"})), std::nullopt);
    ::unsetenv("PGPASSWORD");

    std::tie(status, out, err) = run({"--protect-password"}, "s3cret'\n");
    EXPECT_EQ(status, 0) << err;
    ASSERT_FALSE(out.empty());
    // The output ends in a line break, which is cut off before decoding; the check for empty
    // output above keeps size() - 1 from wrapping around. The line break of the input must not
    // become part of the password.
    EXPECT_EQ(protector.unprotect(out.substr(0, out.size() - 1)), "s3cret'");
}

TEST(DatabaseLocation, ArgumentsAreReadAsAddressesFilesOrFolders) {
    struct Case {
        const char* text;
        std::optional<DatabaseLocation::Kind> kind; // nothing: refused
        std::string detail;                         // host:port/database/user/schema, or the folder
    };
    using K = DatabaseLocation::Kind;
    // The second row shows the decoding: %27 becomes a quote, %20 a space, and the port left out
    // becomes 5432. Without a schema the detail ends in a bare slash. Refused are a password, a
    // missing user or database, an empty or too large port, an unknown parameter, a broken escape
    // and an empty text.
    const Case cases[] = {
        {"postgresql://booth@127.0.0.5:6543/carpark", K::Postgres, "127.0.0.5:6543/carpark/booth/"},
        {"postgres://o%27neil@db/car%20park?schema=east", K::Postgres, "db:5432/car park/o'neil/east"},
        {"postgresql://booth@[::1]:5433/c", K::Postgres, "::1:5433/c/booth/"},
        {"postgresql://booth:pw@db/c", std::nullopt, ""},
        {"postgresql://db/c", std::nullopt, ""},
        {"postgresql://booth@db", std::nullopt, ""},
        {"postgresql://booth@db:/c", std::nullopt, ""},
        {"postgresql://booth@db:99999/c", std::nullopt, ""},
        {"postgresql://booth@db/c?sslmode=disable", std::nullopt, ""},
        {"postgresql://booth@db/%zz", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"/opt/corvel", K::ProgramFolder, "/opt/corvel"},
        {"/opt/corvel/vela.db", K::SqliteFile, "/opt/corvel"},
        {"vela.db", K::SqliteFile, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseDatabaseLocation(c.text);
        if (!c.kind) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_FALSE(std::get<std::string>(parsed).empty());
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, and then the variant does
        // hold the error string, so std::get cannot throw here.
        ASSERT_TRUE(std::holds_alternative<DatabaseLocation>(parsed)) << std::get<std::string>(parsed);
        const auto& location = std::get<DatabaseLocation>(parsed);
        EXPECT_EQ(location.kind, *c.kind);
        // Only a server address fills the postgres part. A folder and a file both come down to the
        // folder, so /opt/corvel/vela.db gives /opt/corvel and a bare vela.db gives ".".
        if (const auto& p = location.target.postgres) {
            EXPECT_EQ(p->host + ":" + std::to_string(p->port) + "/" + p->database + "/" + p->user + "/" +
                          p->schema,
                      c.detail);
        } else {
            EXPECT_EQ(location.target.folder.string(), c.detail);
        }
    }
}

} // namespace
} // namespace corvel::test
