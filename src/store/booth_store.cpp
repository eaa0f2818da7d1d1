// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/booth_store.h"

#include "store/connection_state.h"

#include "store/dialect.h"
#include "store/local_time.h"
#include "store/schema.h"

#include <soci/soci.h>

#include <random>
#include <vector>

namespace corvel {

namespace {

// Chooses between the shared server and the booth's file for each connection, and moves data
// between the two. A failed open() sets the fallback flag under m_mutex and marks the highest row
// id of each uploaded table; later rows count as written during the outage. reconnect() sends
// those rows up, refreshes the cards if the booth had fallen back, and then clears the flag.
// BoothConnection compares its connection with that flag at each get() and opens another when they
// disagree. Marks, booth name and the server's record of taken rows together let an interrupted
// upload be repeated.
struct UploadTable {
    const char* name;
    std::vector<const char*> columns; ///< without id
    std::vector<bool> time;           ///< which of them hold a local time
};

// The flags run parallel to the column names, so a new column needs a flag at the same position:
// here the fifth, create_time, is the one that holds a time. The id is left out because the server
// gives its own.
const UploadTable kPassages{
    "IN_OUT_RECORD",
    {"ip", "sn", "plate", "lane", "create_time", "worker_id", "amount", "paction", "other", "photo"},
    {false, false, false, false, true, false, false, false, false, false}};
const UploadTable kActions{"OP_LOG",
                           {"ip", "sn", "plate", "lane", "create_time", "worker_id", "other", "op"},
                           {false, false, false, false, true, false, false, false}};

// The file's own bookkeeping: which rows it took while the booth fell back (those above the mark)
// and the booth's name among the booths.
constexpr const char* kLocalTables[] = {
    "CREATE TABLE IF NOT EXISTS FALLBACK_MARK (tbl TEXT PRIMARY KEY, above INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS BOOTH_IDENTITY (id TEXT NOT NULL)",
};

// The server's record of the rows it took from each booth's file, so that none is taken twice.
constexpr const char* kUploadedTable =
    "CREATE TABLE IF NOT EXISTS CORVEL_UPLOADED (booth TEXT NOT NULL, tbl TEXT NOT NULL, local_id BIGINT NOT "
    "NULL, shared_id BIGINT, PRIMARY KEY (booth, tbl, local_id))";

constexpr const char* kWaiting = "waiting";
// Serves both as the LIMIT of a read and as the test for its end: a chunk with fewer rows is the
// last.
constexpr long long kChunkRows = 2000;

// Sixteen hex digits carry 64 random bits, so booths get distinct names without asking the server.
// 16 divides the range of random_device evenly, which favours no digit.
std::string randomId() {
    std::random_device random;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        id += kDigits[random() % 16];
    }
    return id;
}

} // namespace

// Settings are read once, here; a StoreError from databaseTarget() over an incomplete entry leaves
// the constructor.
BoothStore::BoothStore(const std::filesystem::path& programFolder)
    : BoothStore(databaseTarget(programFolder).postgres, programFolder) {}

BoothStore::BoothStore(std::optional<PostgresConnection> shared, std::filesystem::path localFolder)
    : m_shared(std::move(shared)), m_localFolder(std::move(localFolder)) {}

BoothStore::~BoothStore() = default;

// Passing no PostgreSQL part makes Database take the file even when the settings name a server.
// The statements are harmless on a file that has its tables, so they run at each opening.
std::unique_ptr<Database> BoothStore::openLocal(std::chrono::milliseconds busyTimeout) {
    auto local = std::make_unique<Database>(DatabaseTarget{m_localFolder, std::nullopt}, busyTimeout);
    ensureSchema(*local);
    for (const char* statement : kLocalTables) {
        local->session() << statement;
    }
    return local;
}

void BoothStore::markFallback(Database& local) {
    // Rows above the mark are the ones written while the server was away; an older mark (rows of an
    // earlier outage not copied up yet) stays.
    for (const char* table : {kPassages.name, kActions.name}) {
        // With 120 rows already in the table the mark becomes 120 and the outage's rows start at
        // 121; an empty table gives 0. The primary key on tbl turns later inserts into no-ops, so
        // calling this for each fallback connection does not move the mark past rows still to be
        // copied.
        local.session() << std::string("INSERT OR IGNORE INTO FALLBACK_MARK (tbl, above) SELECT '") + table +
                               "', coalesce(max(id), 0) FROM " + table;
    }
}

// busyTimeout matters just for the file. A server failure is kept in m_problem instead of thrown,
// while a failure to open the file reaches the caller.
std::unique_ptr<Database> BoothStore::open(std::chrono::milliseconds busyTimeout) {
    if (!m_shared) {
        return openLocal(busyTimeout);
    }
    if (!fallingBack()) {
        try {
            // Connecting happens outside m_mutex, so other threads can ask fallingBack() while
            // this one waits for the server. With the folder left empty, boothSession() on this
            // connection is the server session too.
            auto shared = std::make_unique<Database>(DatabaseTarget{{}, *m_shared});
            ensureSchema(*shared);
            return shared;
        } catch (const std::exception& error) {
            std::lock_guard lock(m_mutex);
            m_fallingBack = true;
            m_problem = error.what();
        }
    }
    // Only reconnect() asks the server again: a lane must not wait for its time-out on every write.
    auto local = openLocal(busyTimeout);
    markFallback(*local);
    return local;
}

std::unique_ptr<Database> BoothStore::openFile() {
    return openLocal();
}

bool BoothStore::fallingBack() const {
    std::lock_guard lock(m_mutex);
    return m_fallingBack;
}

bool BoothStore::current(const Database& database) const {
    const bool onFile = !database.file().empty();
    if (!m_shared) {
        return onFile;
    }
    // A file connection is current while falling back, a server connection while not; the two
    // mixed cases are stale.
    return onFile == fallingBack();
}

// A table without a mark has not been through a fallback, so its rows belong to the file and are
// skipped. Rows can stay above a mark after the switch back, when a passage was still waiting
// during the upload.
bool BoothStore::rowsAboveMarks(Database& local) {
    for (const char* table : {kPassages.name, kActions.name}) {
        long long above = 0;
        const std::string name = table;
        local.session() << "SELECT above FROM FALLBACK_MARK WHERE tbl = :tbl", soci::use(name),
            soci::into(above);
        if (!local.session().got_data()) {
            continue;
        }
        long long rows = 0;
        local.session() << std::string("SELECT count(*) FROM ") + table + " WHERE id > :above",
            soci::use(above), soci::into(rows);
        if (rows > 0) {
            return true;
        }
    }
    return false;
}

std::string BoothStore::problem() const {
    std::lock_guard lock(m_mutex);
    return m_fallingBack ? m_problem : std::string();
}

// Reading and creating the name share one transaction. The name is part of the key in
// CORVEL_UPLOADED: a booth that starts with a new file gets a new name, so its local ids, counting
// from the start again, do not match rows taken earlier.
std::string BoothStore::boothId() {
    auto local = openLocal();
    soci::session& sql = local->session();
    soci::transaction transaction(sql);
    std::string id;
    sql << "SELECT id FROM BOOTH_IDENTITY", soci::into(id);
    if (!sql.got_data()) {
        id = randomId();
        sql << "INSERT INTO BOOTH_IDENTITY (id) VALUES (:id)", soci::use(id);
    }
    transaction.commit();
    return id;
}

// The flag is cleared last, so open() keeps giving the file until rows and cards are across. Rows
// written to the file after the upload's snapshot lie above the marks, and the next call finds
// them.
CopiedUp BoothStore::reconnect() {
    if (!m_shared) {
        return {};
    }
    try {
        auto local = openLocal();
        const bool wasFallingBack = fallingBack();
        // Working on the server with every row of the file up there already: nothing to ask it.
        if (!wasFallingBack && !rowsAboveMarks(*local)) {
            return {};
        }
        Database shared(DatabaseTarget{{}, *m_shared});
        ensureSchema(shared);
        const CopiedUp copied = copyUp(*local, shared);
        if (wasFallingBack) {
            copyCards(shared, *local);
        }
        std::lock_guard lock(m_mutex);
        m_fallingBack = false;
        m_problem.clear();
        return copied;
    } catch (const std::exception& error) {
        // Also reached when the booth was on the server and had just leftover rows to send: it
        // then moves to the file, and each BoothConnection follows at its next get().
        std::lock_guard lock(m_mutex);
        m_fallingBack = true;
        m_problem = error.what();
        return {};
    }
}

CopiedUp BoothStore::copyUp(Database& local, Database& shared) {
    // boothId() works on a connection of its own and commits there, before the two transactions
    // below begin.
    const std::string booth = boothId();
    soci::session& from = local.session();
    soci::session& to = shared.session();
    CopiedUp copied;
    struct NewMark {
        std::string table;
        long long above;
    };
    std::vector<NewMark> marks;

    // One snapshot of the file: a car that arrives while the rows are read (its report still
    // under way) is either seen waiting or not seen at all, never copied up half written.
    soci::transaction snapshot(from);
    // Covers the record of taken rows as well as the rows. An exception before commit() undoes
    // both, so a row is not recorded as taken without being there.
    soci::transaction transaction(to);
    lockSchemaForChange(to);
    to << kUploadedTable;
    for (const UploadTable* table : {&kPassages, &kActions}) {
        long long above = 0;
        const std::string name = table->name;
        from << "SELECT above FROM FALLBACK_MARK WHERE tbl = :tbl", soci::use(name), soci::into(above);
        if (!from.got_data()) {
            continue;
        }
        const bool passages = table == &kPassages;
        // A passage whose report is still under way stays in the file until it ends; the mark stops
        // below the first such one, so that it is taken next time.
        long long firstWaiting = 0;
        // min() gives one row even when nothing waits, holding null, so the indicator and not
        // got_data() tells the cases apart. For OP_LOG it stays null, which means no row is held
        // back.
        soci::indicator waitingFound = soci::i_null;
        if (passages) {
            const std::string waiting = kWaiting;
            from << "SELECT min(record_id) FROM PASSAGE_PENDING WHERE state = :state AND record_id > :above",
                soci::use(waiting), soci::use(above), soci::into(firstWaiting, waitingFound);
        }
        const std::size_t width = table->columns.size();
        // Values travel as text so that one vector of strings can hold columns of different types.
        // For OP_LOG the pieces become "SELECT id, CAST(ip AS TEXT), ...", "INSERT INTO OP_LOG
        // (ip, sn, ..." and ":v0, :v1, ... :v7".
        std::string select = "SELECT id";
        std::string insert = std::string("INSERT INTO ") + table->name + " (";
        std::string values;
        for (std::size_t i = 0; i < width; ++i) {
            select += std::string(", CAST(") + table->columns[i] + " AS TEXT)";
            insert += std::string(i == 0 ? "" : ", ") + table->columns[i];
            values += std::string(i == 0 ? ":v" : ", :v") + std::to_string(i);
        }
        // The paging cursor after passes each row read, while last, the future mark, stops below
        // the first waiting passage. With mark 120, rows 121 to 125 and 123 waiting, rows 121,
        // 122, 124 and 125 go up and last is 122. Next time 123 to 125 are read again; 124 and 125
        // are found already taken, and 123 goes up if its report has ended.
        long long after = above;
        long long last = above;
        for (;;) {
            std::vector<std::string> row(width);
            std::vector<soci::indicator> present(width, soci::i_ok);
            long long id = 0;
            std::vector<
                std::pair<long long, std::pair<std::vector<std::string>, std::vector<soci::indicator>>>>
                chunk;
            // SOCI binds by position here: the into() order must follow the SELECT list, id first,
            // and the use() order must follow :after, :rows.
            soci::statement read(from);
            read.exchange(soci::into(id));
            for (std::size_t i = 0; i < width; ++i) {
                read.exchange(soci::into(row[i], present[i]));
            }
            read.exchange(soci::use(after));
            read.exchange(soci::use(kChunkRows));
            read.alloc();
            read.prepare(select + " FROM " + table->name + " WHERE id > :after ORDER BY id LIMIT :rows");
            read.define_and_bind();
            read.execute();
            while (read.fetch()) {
                // fetch() overwrites the same buffers for each row, hence the copies.
                chunk.push_back({id, {row, present}});
            }
            for (auto& [localId, fields] : chunk) {
                after = localId;
                // Below firstWaiting nothing waits, so the state needs looking up just from there
                // on.
                if (waitingFound == soci::i_ok && localId >= firstWaiting) {
                    std::string state;
                    from << "SELECT state FROM PASSAGE_PENDING WHERE record_id = :id", soci::use(localId),
                        soci::into(state);
                    if (from.got_data() && state == kWaiting) {
                        continue;
                    }
                }
                if (waitingFound != soci::i_ok || localId < firstWaiting) {
                    last = localId;
                }
                int taken = 0;
                const std::string tableName = table->name;
                // Claims the row before copying it. If the key exists, nothing is inserted and
                // RETURNING yields no row, which got_data() reports as false.
                to << "INSERT INTO CORVEL_UPLOADED (booth, tbl, local_id) VALUES (:booth, :tbl, :id) "
                      "ON CONFLICT DO NOTHING RETURNING 1",
                    soci::use(booth), soci::use(tableName), soci::use(localId), soci::into(taken);
                if (!to.got_data()) {
                    continue; // the server took this row before (the file's mark had not moved on)
                }
                auto& [texts, indicators] = fields;
                for (std::size_t i = 0; i < width; ++i) {
                    if (table->time[i] && indicators[i] == soci::i_ok) {
                        // A time that cannot be read goes up as null; the rest of the row is still
                        // taken.
                        if (auto time = normaliseDateTime(texts[i])) {
                            texts[i] = *time;
                        } else {
                            indicators[i] = soci::i_null;
                        }
                    }
                }
                long long sharedId = 0;
                soci::statement write(to);
                for (std::size_t i = 0; i < width; ++i) {
                    write.exchange(soci::use(texts[i], indicators[i]));
                }
                // The server numbers the row anew, since two booths can use the same local id.
                write.exchange(soci::into(sharedId));
                write.alloc();
                write.prepare(insert + ") VALUES (" + values + ") RETURNING id");
                write.define_and_bind();
                write.execute(true);
                to << "UPDATE CORVEL_UPLOADED SET shared_id = :shared WHERE booth = :booth AND tbl = :tbl "
                      "AND local_id = :id",
                    soci::use(sharedId), soci::use(booth), soci::use(tableName), soci::use(localId);
                // The report's outcome moves along under the server's id. Waiting passages were
                // passed over above, so the state copied is one that has ended. The coalesce()
                // calls are needed because SOCI throws on a null read without an indicator.
                if (passages) {
                    long long lane = 0;
                    std::string state;
                    std::string reason;
                    from << "SELECT coalesce(lane, 0), state, coalesce(reason, '') FROM PASSAGE_PENDING "
                            "WHERE record_id = :id",
                        soci::use(localId), soci::into(lane), soci::into(state), soci::into(reason);
                    if (from.got_data()) {
                        to << "INSERT INTO PASSAGE_PENDING (record_id, lane, state, reason) VALUES (:id, "
                              ":lane, "
                              ":state, :reason)",
                            soci::use(sharedId), soci::use(lane), soci::use(state), soci::use(reason);
                    }
                    ++copied.passages;
                } else {
                    ++copied.actions;
                }
            }
            // With 4500 rows the rounds read 2000, 2000 and 500; with exactly 4000 a third, empty
            // round ends the loop.
            if (static_cast<long long>(chunk.size()) < kChunkRows) {
                break;
            }
        }
        marks.push_back({name, last});
    }
    // The server must commit before the marks move: the other way round, a failed commit would
    // leave rows below the mark that the server does not have. The snapshot ends before the
    // UPDATEs because in WAL mode a write from an old snapshot fails once another connection has
    // written.
    transaction.commit();
    snapshot.commit();
    // Should the program stop here, the next reconnect() reads these rows again and the server's
    // record of them keeps them from being taken twice.
    for (const auto& mark : marks) {
        from << "UPDATE FALLBACK_MARK SET above = :above WHERE tbl = :tbl", soci::use(mark.above),
            soci::use(mark.table);
    }
    return copied;
}

// Unlike reconnect(), lets a failure reach the caller and leaves the fallback flag alone.
void BoothStore::copyCardsDown() {
    if (!m_shared) {
        return;
    }
    Database shared(DatabaseTarget{{}, *m_shared});
    auto local = openLocal();
    copyCards(shared, *local);
}

// Replaces the whole table in one transaction: other connections see the old cards until the
// commit, and a failure midway leaves them in place. Card ids are kept, unlike those of uploaded
// rows.
void BoothStore::copyCards(Database& shared, Database& local) {
    const char* columns[] = {"id",      "plate",     "expire_time", "phone",      "username",
                             "address", "worker_id", "amount",      "create_time"};
    constexpr std::size_t kWidth = std::size(columns);
    std::string select = "SELECT ";
    std::string insert = "INSERT INTO VIP (";
    std::string values;
    for (std::size_t i = 0; i < kWidth; ++i) {
        const std::string name = columns[i];
        // to_char() fixes the shape to the one cardStanding() compares; a plain cast would follow
        // the server's date style and could carry fractions of a second.
        const bool time = name == "expire_time" || name == "create_time";
        select += std::string(i == 0 ? "" : ", ") +
                  (time ? "to_char(" + name + ", 'YYYY-MM-DD HH24:MI:SS')" : "CAST(" + name + " AS TEXT)");
        insert += std::string(i == 0 ? "" : ", ") + name;
        values += std::string(i == 0 ? ":v" : ", :v") + std::to_string(i);
    }
    soci::session& to = local.session();
    soci::transaction transaction(to);
    // Emptying first also removes cards that are gone from the server.
    to << "DELETE FROM VIP";
    std::vector<std::string> row(kWidth);
    std::vector<soci::indicator> present(kWidth, soci::i_ok);
    soci::statement write(to);
    for (std::size_t i = 0; i < kWidth; ++i) {
        write.exchange(soci::use(row[i], present[i]));
    }
    write.alloc();
    write.prepare(insert + ") VALUES (" + values + ")");
    write.define_and_bind();
    // Paging starts above 0, so it relies on positive ids.
    long long after = 0;
    for (;;) {
        std::vector<std::pair<std::vector<std::string>, std::vector<soci::indicator>>> chunk;
        // Shares row and present with the write statement, so a chunk must be read to its end
        // before its first card is written.
        soci::statement read(shared.session());
        for (std::size_t i = 0; i < kWidth; ++i) {
            read.exchange(soci::into(row[i], present[i]));
        }
        read.exchange(soci::use(after));
        read.exchange(soci::use(kChunkRows));
        read.alloc();
        read.prepare(select + " FROM VIP WHERE id > :after ORDER BY id LIMIT :rows");
        read.define_and_bind();
        read.execute();
        while (read.fetch()) {
            chunk.push_back({row, present});
        }
        for (const auto& [texts, indicators] : chunk) {
            // The statement reads the values bound once, in place.
            for (std::size_t i = 0; i < kWidth; ++i) {
                row[i] = texts[i];
                present[i] = indicators[i];
            }
            // Position 0 is the id because "id" comes first in columns; reordering that list would
            // break the paging.
            after = std::stoll(row[0]);
            write.execute(true);
        }
        if (static_cast<long long>(chunk.size()) < kChunkRows) {
            break;
        }
    }
    transaction.commit();
}

BoothConnection::BoothConnection(std::shared_ptr<BoothStore> store) : m_store(std::move(store)) {}

// The reference holds until a later get() or dropClosed() discards the connection, so callers
// should ask again for each piece of work instead of keeping it.
Database& BoothConnection::get() {
    if (m_database && (!m_store->current(*m_database) || !stillConnected(*m_database))) {
        m_database.reset();
    }
    if (!m_database) {
        m_database = m_store->open();
    }
    return *m_database;
}

// Decides whether run() tries again: a failure on a connection that still works gives false, and
// run() rethrows it without repeating the work.
bool BoothConnection::dropClosed() {
    if (m_database && !stillConnected(*m_database)) {
        m_database.reset();
        return true;
    }
    return false;
}

} // namespace corvel
