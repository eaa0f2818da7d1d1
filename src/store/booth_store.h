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
    /// tables exist. Throws only when neither can be opened.
    std::unique_ptr<Database> open();

    /// True while the booth has a shared database but works on its file.
    bool fallingBack() const;
    /// Why the booth works on its file ("" when it does not): the server's text, for the attendant.
    std::string problem() const;

    /// Asks the server again when the booth falls back (and in any case copies up rows that reached
    /// the file while the switch was under way). When the server answers: copies up the rows the
    /// file took meanwhile and the cards down, and the booth works on the server again. Gives what
    /// was copied up. Throws nothing: a failure keeps the booth on its file, with the reason.
    CopiedUp reconnect();

    /// Copies the monthly cards of the shared database into the file, replacing the file's (done on
    /// every reconnect(), and whenever the caller likes: after a card was sold, at start).
    void copyCardsDown();

    /// The booth's own name among the booths of the car park (made once, kept in the file).
    std::string boothId();

private:
    std::unique_ptr<Database> openLocal();
    void markFallback(Database& local);
    CopiedUp copyUp(Database& local, Database& shared);
    void copyCards(Database& shared, Database& local);

    std::optional<PostgresConnection> m_shared;
    std::filesystem::path m_localFolder;
    mutable std::mutex m_mutex;
    bool m_fallingBack = false;
    std::string m_problem;
};

} // namespace corvel
