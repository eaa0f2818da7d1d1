// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"
#include "store/passage_journal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// The booth console's passages from the plate's arrival to the end of its report, on a database
/// connection of their own. The arrival is written on the thread that hands the plate over (a
/// camera library's), before the lane takes it up, so a close, a crash or a kill after the
/// hand-over cannot lose a car that went through. A write that fails (a full disk) keeps the
/// passage here, with what its report made of it, until flush() gets it written. Thread-safe.
class PassageLedger {
public:
    /// Opens the ledger's own connection; may throw. Called again after a failure.
    using OpenDatabase = std::function<std::unique_ptr<Database>()>;

    explicit PassageLedger(OpenDatabase open, LocalClock clock = systemLocalClock());
    ~PassageLedger();
    PassageLedger(const PassageLedger&) = delete;
    PassageLedger& operator=(const PassageLedger&) = delete;

    /// Writes the arrived passage of lane (kept here when the write fails) and gives its key,
    /// never 0. Any thread.
    std::uint64_t arrive(int lane, Passage passage);
    /// The report of passage key ended with outcome. Unknown keys (0) are ignored.
    void complete(std::uint64_t key, PassageOutcome outcome);
    /// Every passage whose report has not ended stays unreported with reason (the console closes
    /// with cars still queued or waiting for the cloud).
    void abandonAll(const std::string& reason);
    /// Writes what failed writes left here, oldest first. True when nothing is left.
    bool flush();

    /// "" while every write went through; otherwise the text of the last failure.
    std::string problem() const;
    /// Lanes that have a passage held in memory, unwritten.
    std::set<int> lanesHeld() const;

    /// Passages left waiting by an earlier run of the program (killed or crashed) become
    /// unreported with reason; gives how many. Call once, before the first arrival.
    long long interruptEarlierRun(const std::string& reason);
    std::vector<UnreportedPassage> unreported();
    long long unreportedCount();
    /// The attendant entered the passage by hand in the cloud's pages.
    void dismiss(long long recordId);

private:
    struct Entry {
        int lane = 0;
        Passage passage;
        long long recordId = 0; ///< 0 until the arrival is written
        std::optional<PassageOutcome> outcome;
    };

    /// The journal on the open connection; opens it first. Throws when it cannot.
    PassageJournal& journal();
    /// Writes what entry still needs; erases it when its report ended and all is written.
    /// Throws with the database's text.
    void write(std::map<std::uint64_t, Entry>::iterator entry);
    bool flushLocked();
    void failed(const std::exception& error);

    OpenDatabase m_open;
    LocalClock m_clock;
    mutable std::mutex m_mutex;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<PassageJournal> m_journal;
    std::uint64_t m_lastKey = 0;
    /// Passages whose report has not ended or that are not (all) written, by key (arrival order).
    std::map<std::uint64_t, Entry> m_entries;
    std::string m_problem;
};

} // namespace corvel
