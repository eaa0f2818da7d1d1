// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/in_out_record_repository.h"
#include "store/local_time.h"

#include <optional>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// A passage the cloud has not taken: its record and why the report did not go through.
struct UnreportedPassage {
    long long recordId = 0;
    int lane = 0;
    std::string plate;
    std::string laneName;
    std::string create_time;
    std::string reason;
};

/// How a passage's report ended.
struct PassageOutcome {
    double amount = 0;
    std::optional<std::string> other;
    std::string photo;
    /// "" when the cloud took the report or none was due; otherwise why it did not, and the
    /// passage stays listed as unreported until the attendant enters it by hand.
    std::string unreportedReason;
};

/// One passage's share of a batch: its arrival when recordId is 0 (recordId is filled in), then
/// its outcome when it has one.
struct JournalWrite {
    int lane = 0;
    Passage passage;
    long long recordId = 0;
    std::optional<PassageOutcome> outcome;
};

/// The passages of the booth console, written when the plate arrives and completed when the
/// cloud answers. The IN_OUT_RECORD row exists from the arrival on, with its lane, camera, plate,
/// time and picture; PASSAGE_PENDING keeps what it still waits for, so neither a close nor a crash
/// nor a kill loses a car that went through. Each call is one transaction; every call throws with
/// the database's text when a statement fails (SQLITE_FULL included), and then nothing changed.
class PassageJournal {
public:
    explicit PassageJournal(Database& database, LocalClock clock = systemLocalClock());

    /// Writes the arrived passage (amount 0, no remark yet) and marks it as waiting for its
    /// report. Gives the record's id.
    long long arrive(const Passage& passage, int lane);
    /// Completes the record with what the report made of it: the cloud took it (reason "") and it
    /// leaves the pending table, or it did not and stays listed with the reason.
    void complete(long long recordId, const PassageOutcome& outcome);
    /// Every write of the batch, in its order, in one transaction: one sync of the disk however
    /// many cars came at once. All or nothing; the record ids filled in count only when it returns.
    void write(std::vector<JournalWrite>& batch);
    /// Passages still waiting for their report become unreported with this reason: left by a
    /// program that was killed or crashed (at start) or by a console that closed. Gives how many.
    long long interruptWaiting(const std::string& reason);
    /// One passage still waiting becomes unreported (its lane was closed before it was handled).
    void interrupt(long long recordId, const std::string& reason);
    /// The unreported passages, oldest first.
    std::vector<UnreportedPassage> unreported();
    long long unreportedCount();
    /// The attendant entered the passage through the cloud's own pages: it leaves the list.
    void dismiss(long long recordId);

private:
    long long insertArrival(const Passage& passage, int lane);
    void applyOutcome(long long recordId, const PassageOutcome& outcome);

    Database& m_database;
    LocalClock m_clock;
};

} // namespace corvel
