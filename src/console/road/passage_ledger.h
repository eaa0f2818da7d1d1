// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"
#include "store/passage_journal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvel {

class Database;

/// The booth console's passages from the plate's arrival to the end of its report, on a database
/// connection of their own. The arrival is written on the thread that hands the plate over (a
/// camera library's), before the lane takes it up, so a close, a crash or a kill after the
/// hand-over cannot lose a car that went through. A write that fails (a full disk) keeps the
/// passage here, with what its report made of it, until a later write gets it in. Thread-safe.
///
/// The writes are made by a writer thread of the ledger, as many as are waiting in one
/// transaction: eight cameras handing cars over at once share one sync of the disk, and a lane
/// whose report ended goes on at once instead of waiting for the disk.
///
/// A booth on the car park's shared server goes over to its own file while the server is away:
/// the ledger then writes there, and a passage's report is completed in the database its arrival
/// went to (a record's id means nothing in the other one). One that arrived in the file is
/// completed there whichever way the booth works by then; one that arrived on the server waits
/// here until the ledger is back on the server.
class PassageLedger {
    struct Count {
        long long count = 0;
        std::uint64_t taken = 0; ///< order in which counts were taken
    };

public:
    /// Opens the ledger's own connection; may throw. Called again after a failure.
    using OpenDatabase = std::function<std::unique_ptr<Database>()>;
    /// Where the ledger writes.
    struct Store {
        /// The connection for new arrivals: the server's while it answers, else the file's.
        OpenDatabase open;
        /// The booth's own file, for the passages that arrived there while the server was away;
        /// empty when open() always gives the same database.
        OpenDatabase openFile = {};
        /// False once a connection open() gave belongs to the side the booth left (the server
        /// came back, or the booth went over to its file): the next pass opens anew. Empty: never.
        std::function<bool(const Database&)> current = {};
    };

    explicit PassageLedger(OpenDatabase open, LocalClock clock = systemLocalClock());
    explicit PassageLedger(Store store, LocalClock clock = systemLocalClock());
    /// Writes what it still holds, as far as the disk lets it, and stops the writer.
    ~PassageLedger();
    PassageLedger(const PassageLedger&) = delete;
    PassageLedger& operator=(const PassageLedger&) = delete;

    /// Writes the arrived passage of lane (kept here when the write fails) and gives its key,
    /// never 0; returns once the write was tried. Any thread.
    std::uint64_t arrive(int lane, Passage passage);
    /// The report of passage key ended with outcome; written by the writer thread soon after, the
    /// call does not wait for it. Unknown keys (0) are ignored.
    void complete(std::uint64_t key, PassageOutcome outcome);
    /// Every passage whose report has not ended stays unreported with reason (the console closes
    /// with cars still queued or waiting for the cloud). Returns once the write was tried.
    void abandonAll(const std::string& reason);
    /// Writes what is waiting to be written, held passages first. True when nothing is left.
    bool flush();

    /// "" while every write went through; otherwise the text of the last failure.
    std::string problem() const;
    /// Lanes that have a passage held in memory, unwritten.
    std::set<int> lanesHeld() const;

    /// Passages left waiting by an earlier run of the program (killed or crashed) become
    /// unreported with reason; gives how many. Call once, before the first arrival.
    long long interruptEarlierRun(const std::string& reason);
    /// The unreported passages written so far, oldest first.
    std::vector<UnreportedPassage> unreported();
    /// The unreported passages, those whose outcome is still on its way to the disk included.
    long long unreportedCount();
    /// The attendant entered the passage by hand in the cloud's pages. recordId is one of the
    /// list unreported() gave last; throws StoreError when the booth has since left its database.
    void dismiss(long long recordId);

private:
    struct Entry {
        int lane = 0;
        Passage passage;
        long long recordId = 0; ///< 0 until the arrival is written
        std::optional<PassageOutcome> outcome;
        std::string database{}; ///< description() of the database the arrival went to
    };
    /// A pass's share of one database: the entries (by key) and their writes.
    struct Batch {
        std::vector<std::uint64_t> keys;
        std::vector<JournalWrite> writes;
        bool unreported = false;
    };
    /// What a pass wrote where.
    struct PassResult {
        std::string failure;
        std::string database; ///< description() of the main connection
        bool wroteMain = false;
        bool wroteFile = false;
        std::optional<Count> counted;
    };

    /// The journal on the open connection; opens it first (anew when the one it had is not current
    /// any more). Throws when it cannot. Under m_db.
    PassageJournal& journal();
    /// The journal on the booth's file, for passages that arrived there. Under m_db.
    PassageJournal& fileJournal();
    /// Opens the file's journal; true when database (a description()) is that file. Under m_db.
    bool fileJournalOf(const std::string& database);
    /// Writes the pass's entries (copied out under m_mutex) to their databases. Under m_db.
    PassResult writeEntries(const std::map<std::uint64_t, Entry>& entries, Batch& main, Batch& file);
    /// Asks the writer for a pass over everything waiting now and, when wait, blocks until it
    /// is done. Under m_mutex.
    void requestPass(std::unique_lock<std::mutex>& lock, bool wait);
    void run();
    /// One pass: everything waiting, in one transaction. Called by the writer with m_mutex held;
    /// releases it while the database works.
    void writePass(std::unique_lock<std::mutex>& lock);
    bool needsWrite(const Entry& entry) const { return entry.recordId == 0 || entry.outcome.has_value(); }
    /// The count of unreported passages in the database, read afresh. Under m_db.
    Count countUnreported();
    /// Keeps count unless a later one is kept already. Under m_mutex.
    void noteCount(Count count);

    Store m_store;
    LocalClock m_clock;

    /// Guards everything below it up to m_db.
    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_passDone;
    std::uint64_t m_lastKey = 0;
    /// Passages whose report has not ended or that are not (all) written, by key (arrival order).
    std::map<std::uint64_t, Entry> m_entries;
    std::string m_problem;
    std::uint64_t m_requested = 0; ///< passes asked for
    std::uint64_t m_passed = 0;    ///< passes done
    bool m_stopping = false;
    /// Unreported passages in the database as last counted; -1 before the first count.
    long long m_unreportedWritten = -1;
    std::uint64_t m_unreportedTaken = 0;

    /// Guards the connection; never taken while m_mutex is held (the writer takes m_mutex while it
    /// holds this one).
    std::mutex m_db;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<PassageJournal> m_journal;
    /// Set when the connection was replaced: the count kept is of another database.
    std::atomic<bool> m_recount{false};
    /// description() of the database the unreported list was last read from.
    std::string m_listedFrom;
    std::unique_ptr<Database> m_fileDatabase;
    std::unique_ptr<PassageJournal> m_fileJournal;
    std::uint64_t m_countsTaken = 0;

    std::thread m_writer;
};

} // namespace corvel
