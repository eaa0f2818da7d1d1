// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/database.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace corvel {

/// What was copied up to the shared database after an outage.
struct CopiedUp {
    long long passages = 0;
    long long actions = 0;
};

/// The database of a booth that keeps its tables on the car park's shared server, with its own
/// file vela.db to fall back on while the server cannot be reached: passages and operator-log rows
/// are then written to the file and monthly cards are looked up in the copy of them the file holds
/// (as they were when last copied from the server). Once the server answers again, the rows written
/// to the file meanwhile are copied up, each exactly once (the server keeps which rows of which booth
/// it has taken, in the same transaction as the rows), and the cards are copied down again.
/// A booth without a shared database simply has its file. Thread-safe.
class BoothStore {
public:
    /// The booth in programFolder: the shared database its settings.ini names, and its vela.db.
    explicit BoothStore(const std::filesystem::path& programFolder);
    /// A booth whose shared database is shared (none: the file alone) and whose file is in
    /// localFolder.
    BoothStore(std::optional<PostgresConnection> shared, std::filesystem::path localFolder);
    ~BoothStore();
    BoothStore(const BoothStore&) = delete;
    BoothStore& operator=(const BoothStore&) = delete;

    /// A connection for writing passages and log rows and for looking cards up: to the shared
    /// database while it answers, else to the file (whose tables are then made when missing). Its
    /// tables exist. Throws only when neither can be opened. busyTimeout: how long a statement on
    /// the file waits for another connection's lock.
    std::unique_ptr<Database> open(std::chrono::milliseconds busyTimeout = Database::kDefaultBusyTimeout);

    /// The booth's own file vela.db, its tables made when missing: where the passages that
    /// arrived while the booth fell back are completed, whichever way the booth works now.
    std::unique_ptr<Database> openFile();

    /// True when the booth's settings name a shared database.
    bool hasShared() const { return m_shared.has_value(); }
    /// True while the booth has a shared database but works on its file.
    bool fallingBack() const;
    /// True when database is on the side open() gives now: the server while the booth works on it,
    /// the file while it falls back (or has no server). A connection of the other side is stale.
    bool current(const Database& database) const;
    /// Why the booth works on its file ("" when it does not): the server's text, for the attendant.
    std::string problem() const;

    /// Asks the server again when the booth falls back (and in any case copies up rows that reached
    /// the file while the switch was under way, or whose report ended after it). When the server answers:
    /// copies up the rows the file took meanwhile and the cards down, and the booth works on the server
    /// again. Gives what was copied up. Throws nothing: a failure keeps the booth on its file, with the
    /// reason.
    CopiedUp reconnect();

    /// Copies the monthly cards of the shared database into the file, replacing the file's (done on
    /// every reconnect(), and whenever the caller likes: after a card was sold, at start).
    void copyCardsDown();

    /// The booth's own name among the booths of the car park (made once, kept in the file).
    std::string boothId();

private:
    std::unique_ptr<Database>
    openLocal(std::chrono::milliseconds busyTimeout = Database::kDefaultBusyTimeout);
    void markFallback(Database& local);
    /// True when the file holds rows above its marks (rows the server may not have yet).
    static bool rowsAboveMarks(Database& local);

    CopiedUp copyUp(Database& local, Database& shared);
    void copyCards(Database& shared, Database& local);

    std::optional<PostgresConnection> m_shared;
    std::filesystem::path m_localFolder;
    mutable std::mutex m_mutex;
    bool m_fallingBack = false;
    std::string m_problem;
};

/// One thread's connection to a booth's database that follows the booth: over to its file while
/// the server is away, back to the server once reconnect() brought it back, and opened anew when
/// the server closed it (it went down or restarted). Not thread-safe: one per thread.
class BoothConnection {
public:
    explicit BoothConnection(std::shared_ptr<BoothStore> store);

    /// The connection, opened when missing or when the one it had belongs to the other side or was
    /// closed by the server (which asks the server once). Throws when neither the server nor the
    /// file can be opened.
    Database& get();
    /// Runs work(database); when that throws on a connection the server closed, runs it once more
    /// on one opened anew (the file, should the server stay away). Throws what the last try threw.
    template <typename Work> decltype(auto) run(Work&& work) {
        try {
            return work(get());
        } catch (const std::exception&) {
            if (!dropClosed()) {
                throw;
            }
        }
        return work(get());
    }

private:
    /// Forgets a connection the server closed; true when it did.
    bool dropClosed();

    std::shared_ptr<BoothStore> m_store;
    std::unique_ptr<Database> m_database;
};

} // namespace corvel
