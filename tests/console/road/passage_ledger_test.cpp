// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/passage_ledger.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"
#include "support/pg_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvel::test {
namespace {

/// Ledgers over one database folder, as one run of the program and the next would have them.
class PassageLedgerTest : public ::testing::Test {
protected:
    // The tables are made over a connection that closes when the constructor ends, so a ledger
    // finds the schema ready when it opens its own.
    PassageLedgerTest() {
        Database database(folder.path());
        ensureSchema(database);
    }

    // Each call stands for one run of the program over the same folder. The factory also notes the
    // connection it hands out, which lets a test change settings on the very connection the ledger
    // writes through.
    std::unique_ptr<PassageLedger> ledger() {
        return std::make_unique<PassageLedger>([this] {
            auto database = std::make_unique<Database>(folder.path());
            opened = database.get();
            return database;
        });
    }
    // The plate is also worked into the picture path, so rows can be told apart by either. other
    // starts as an empty string, which is how a row without an outcome is recognised below.
    static Passage passage(const std::string& plate) {
        Passage p;
        p.ip = "127.0.0.11";
        p.sn = "sn-in";
        p.plate = plate;
        p.lane = "东入口";
        p.worker_id = "demo";
        p.photo = "/pictures/" + plate + ".jpg";
        p.paction = "入场";
        p.other = std::string();
        return p;
    }
    // Reads through a connection of its own, so it shows what has reached the database and not
    // what a ledger still holds in memory. newestPage lists the newest row first; the reversed
    // iterators turn that into arrival order, so rows[0] is the first car.
    std::vector<InOutRecord> records() {
        Database database(folder.path());
        auto rows = InOutRecordRepository(database).newestPage();
        return {rows.rbegin(), rows.rend()};
    }
    // Flattens each row to "plate lane laneName reason", for example "京A10002 2 东入口 云端无应答", so one
    // comparison checks content, order and number of rows.
    std::vector<std::string> unreported(PassageLedger& from) {
        std::vector<std::string> lines;
        for (const auto& row : from.unreported()) {
            lines.push_back(row.plate + " " + std::to_string(row.lane) + " " + row.laneName + " " +
                            row.reason);
        }
        return lines;
    }

    TempDir folder;
    // Not owned: the ledger owns the connection, so the pointer must not be used once that ledger
    // has closed it or is gone.
    Database* opened = nullptr;
};

TEST_F(PassageLedgerTest, TheRecordIsWrittenOnArrivalAndCompletedByTheReport) {
    auto first = ledger();
    // arrive returns a key, and complete needs it later to find the passage again.
    const auto taken = first->arrive(1, passage("京A10001"));
    const auto refused = first->arrive(2, passage("京A10002"));
    const auto slow = first->arrive(1, passage("京A10003"));
    // Before any report: every car has its row, with the camera, lane, plate and picture.
    auto rows = records();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].plate, "京A10001");
    EXPECT_EQ(rows[0].photo, "/pictures/京A10001.jpg");
    EXPECT_EQ(rows[0].lane, "东入口");
    EXPECT_EQ(rows[0].other, "");

    // The last field decides how the passage ends: empty means reported, while a text keeps the
    // car on the unreported list with that text as its reason.
    first->complete(taken, PassageOutcome{12.5, std::string("缴费12.5元"), "/pictures/京A10001.jpg", ""});
    first->complete(refused, PassageOutcome{0, std::string("临时车"), "无", "云端无应答"});
    // The count is 1 and not 2: the third car has no outcome yet, and a car still waiting is not
    // counted as unreported.
    EXPECT_EQ(first->unreportedCount(), 1) << "counted while its outcome is on its way to the disk";
    // The outcomes must be on the disk before the rows are read back, since records() does not see
    // what the ledger still has to write.
    ASSERT_TRUE(first->flush());
    rows = records();
    EXPECT_EQ(rows[0].amount, 12.5);
    EXPECT_EQ(rows[0].other, "缴费12.5元");
    EXPECT_EQ(rows[1].photo, "无");
    EXPECT_EQ(unreported(*first), (std::vector<std::string>{"京A10002 2 东入口 云端无应答"}));

    // The program is killed with the third car still waiting for the cloud: the next run lists
    // it, and only it, as never reported; the car keeps its one row.
    first.reset();
    auto next = ledger();
    // Returns how many passages it marked. Only 京A10003 was left without an outcome; 京A10002
    // already has its reason and keeps it.
    EXPECT_EQ(next->interruptEarlierRun("程序中断，未上报"), 1);
    EXPECT_EQ(unreported(*next), (std::vector<std::string>{"京A10002 2 东入口 云端无应答",
                                                           "京A10003 1 东入口 程序中断，未上报"}));
    EXPECT_EQ(next->unreportedCount(), 2);
    EXPECT_EQ(records().size(), 3u);
    // The late report of a passage of the earlier run changes nothing.
    next->complete(slow, PassageOutcome{1, std::string("late"), "", ""});
    EXPECT_EQ(records()[2].other, "");

    // The attendant entered one through the cloud's pages.
    next->dismiss(next->unreported().front().recordId);
    // dismiss takes the record id, not the key from arrive. The front of the list is 京A10002, so
    // 京A10003 is the one left.
    EXPECT_EQ(next->unreportedCount(), 1);
}

TEST_F(PassageLedgerTest, ACloseLeavesQueuedAndWaitingCarsListedAsUnreported) {
    // The local variable hides the fixture's method of the same name, so the call needs this->.
    auto ledger = this->ledger();
    const auto reported = ledger->arrive(1, passage("京B1"));
    // The keys of these two cars are dropped on purpose: without them no report can complete the
    // passages, and they are still waiting at the close.
    ledger->arrive(1, passage("京B2"));
    ledger->arrive(3, passage("京B3"));
    ledger->complete(reported, PassageOutcome{0, std::string("入场"), "p", ""});
    // No flush comes before this, so 京B1's outcome may still be queued. It must survive the close,
    // and only the two cars without an outcome get the closing reason.
    ledger->abandonAll("关闭时未上报");
    EXPECT_EQ(unreported(*ledger),
              (std::vector<std::string>{"京B2 1 东入口 关闭时未上报", "京B3 3 东入口 关闭时未上报"}));
    EXPECT_EQ(records().size(), 3u);
    EXPECT_EQ(ledger->interruptEarlierRun("程序中断，未上报"), 0) << "a closed run leaves nothing waiting";
}

TEST_F(PassageLedgerTest, AFullDiskKeepsThePassagesInMemoryUntilTheyCanBeWritten) {
    auto ledger = this->ledger();
    // This car is written before the limit is set. It becomes row 0, and the ledger has its
    // connection open by the time the limit is put on it.
    ledger->arrive(1, passage("京C0"));
    ASSERT_NE(opened, nullptr);
    // The database may not grow any more: SQLite answers SQLITE_FULL, as on a full disk.
    long long pages = 0;
    opened->session() << "PRAGMA page_count", soci::into(pages);
    // SQLite keeps max_page_count per connection, so it has to be set on the ledger's own; a
    // second connection would leave the ledger free to grow the file.
    opened->session() << "PRAGMA max_page_count = " + std::to_string(pages);
    std::vector<std::uint64_t> keys;
    for (int car = 1; car <= 40; ++car) {
        // Long enough that every row needs pages of its own.
        Passage big = passage("京C" + std::to_string(car));
        // 5000 bytes are more than SQLite's default page of 4096, so a row cannot fit into space
        // left over in existing pages.
        big.photo = std::string(5000, 'p');
        // A key comes back even when the row could not be written, so a report can still be
        // matched to a car held in memory.
        keys.push_back(ledger->arrive(2, big));
    }
    ASSERT_NE(ledger->problem(), "");
    // Lane 1 is missing from the set because its only car, 京C0, was written before the limit.
    EXPECT_EQ(ledger->lanesHeld(), (std::set<int>{2}));
    ASSERT_LT(records().size(), 41u) << "the disk took no more";
    // Reports end while the disk is full: their outcome waits with the passage.
    ledger->complete(keys.back(), PassageOutcome{5, std::string("缴费5元"), "p", ""});
    EXPECT_FALSE(ledger->flush());

    // The limit is lifted on the same connection. The flush after it has to write the held
    // arrivals first and then the outcome of the last car, which needs its row.
    opened->session() << "PRAGMA max_page_count = 1073741823";
    EXPECT_TRUE(ledger->flush());
    EXPECT_EQ(ledger->problem(), "");
    EXPECT_TRUE(ledger->lanesHeld().empty());
    const auto rows = records();
    ASSERT_EQ(rows.size(), 41u) << "every car has its row once space is back";
    // 京C0 went in first and cars 1 to 40 followed, so the row index equals the number in the
    // plate.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].plate, "京C" + std::to_string(i)) << "in the order the cars came";
    }
    EXPECT_EQ(rows.back().other, "缴费5元");
    EXPECT_EQ(rows.back().amount, 5);
}

TEST_F(PassageLedgerTest, LibraryThreadsRecordArrivalsAtOnceWithoutLosingOne) {
    auto ledger = this->ledger();
    std::vector<std::thread> libraries;
    for (int lane = 1; lane <= 4; ++lane) {
        // lane is captured by value because the loop changes it while the threads run; ledger can
        // be captured by reference because the threads are joined before it goes away.
        libraries.emplace_back([&ledger, lane] {
            for (int car = 0; car < 25; ++car) {
                ledger->arrive(lane, passage("京D" + std::to_string(lane) + "-" + std::to_string(car)));
            }
        });
    }
    for (auto& thread : libraries) {
        thread.join();
    }
    // Four threads with 25 cars each make 100 rows, so newestPage has to return at least that many
    // for the count to hold.
    EXPECT_EQ(records().size(), 100u);
    EXPECT_EQ(ledger->problem(), "");
}

/// A booth whose ledger works on the "server" folder while it is there and on its "file" folder
/// while it is away: two databases in which the same record id is another car.
class PassageLedgerOnTwoSides : public PassageLedgerTest {
protected:
    // The ledger may open either folder at any moment, so both need their tables before the first
    // arrival.
    PassageLedgerOnTwoSides() {
        for (const TempDir* side : {&server, &file}) {
            Database database(side->path());
            ensureSchema(database);
        }
    }
    std::unique_ptr<PassageLedger> twoSided() {
        // The three callables open the side now in use, open the file side whatever the state, and
        // tell whether a given connection belongs to the side now in use.
        return std::make_unique<PassageLedger>(PassageLedger::Store{
            [this] { return std::make_unique<Database>(serverAway ? file.path() : server.path()); },
            [this] { return std::make_unique<Database>(file.path()); },
            [this](const Database& database) {
                // Once serverAway flips, the folder of an already open connection no longer
                // matches, which shows the ledger that it must change sides.
                return database.file().parent_path() == (serverAway ? file.path() : server.path());
            }});
    }
    // Maps plate to other, read over a separate connection. An empty value means that the row
    // exists but its report has not been written.
    static std::map<std::string, std::string> passages(const TempDir& side) {
        Database database(side.path());
        std::map<std::string, std::string> rows;
        for (const auto& row : InOutRecordRepository(database).newestPage()) {
            rows[row.plate] = row.other;
        }
        return rows;
    }
    static PassageOutcome outcome(const std::string& other) { return PassageOutcome{5, other, "", ""}; }

    TempDir server;
    TempDir file;
    std::atomic<bool> serverAway{false};
};

TEST_F(PassageLedgerOnTwoSides, AReportEndsInTheDatabaseItsArrivalWentTo) {
    auto ledger = twoSided();
    const std::uint64_t before = ledger->arrive(1, passage("京A00001"));
    serverAway = true;
    const std::uint64_t during = ledger->arrive(1, passage("京A00002"));
    ledger->complete(before, outcome("before"));
    ledger->complete(during, outcome("during"));
    // The second car's outcome can be written to the file at once. The first car's row is on the
    // server, so flush stays false, yet problem() stays empty: waiting for the other side is no
    // write error.
    EXPECT_FALSE(ledger->flush()) << "the first car's report waits for its database";
    EXPECT_EQ(ledger->problem(), "");
    EXPECT_EQ(passages(server), (std::map<std::string, std::string>{{"京A00001", ""}}));
    EXPECT_EQ(passages(file), (std::map<std::string, std::string>{{"京A00002", "during"}}))
        << "record id 1 of the file is the second car: the first car's report is not written on it";

    const std::uint64_t late = ledger->arrive(1, passage("京A00003"));
    serverAway = false;
    // This car arrived on the file side but its report ends when the server is back. The flush
    // must therefore write to both: "before" to the server and "late" to the file.
    ledger->complete(late, outcome("late"));
    EXPECT_TRUE(ledger->flush());
    EXPECT_EQ(passages(server), (std::map<std::string, std::string>{{"京A00001", "before"}}));
    EXPECT_EQ(passages(file),
              (std::map<std::string, std::string>{{"京A00002", "during"}, {"京A00003", "late"}}));
}

TEST(PassageLedgerOnAServer, AConnectionTheServerClosedIsOpenedAgainAndNoPassageIsLost) {
    const DatabaseTarget shared{{}, freshPostgres()};
    // The test keeps a connection apart from the ledger's, both to cut the ledger's and to read
    // the rows afterwards.
    Database admin(shared);
    ensureSchema(admin);
    PassageLedger ledger([&shared] { return std::make_unique<Database>(shared); });
    Passage first;
    first.plate = "京A00001";
    ledger.arrive(1, first);

    // At least one cut proves that the ledger held an open connection; otherwise the second
    // arrival would simply open a first one and show nothing.
    ASSERT_GE(cutOtherConnections(admin), 1) << "the ledger's connection was cut";
    Passage second;
    second.plate = "京A00002";
    ledger.arrive(1, second);
    EXPECT_EQ(ledger.problem(), "") << "the write on the closed connection was made again on a new one";
    EXPECT_TRUE(ledger.lanesHeld().empty()) << "no car waits in memory for a server that restarted";

    EXPECT_TRUE(ledger.flush()) << ledger.problem();
    std::vector<std::string> plates;
    for (const auto& row : InOutRecordRepository(admin).newestPage()) {
        plates.push_back(row.plate);
    }
    // Newest first, as newestPage returns it. The exact list also shows that the repeated write
    // left one row and not two.
    EXPECT_EQ(plates, (std::vector<std::string>{"京A00002", "京A00001"}));
}

} // namespace
} // namespace corvel::test
