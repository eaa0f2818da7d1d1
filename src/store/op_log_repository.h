// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"

#include <string>
#include <vector>

namespace corvel {

class Database;

/// One operator action (a row of OP_LOG). Empty columns read as "".
struct OpLogEntry {
    long long id = 0;
    std::string ip{};
    std::string sn{};
    std::string plate{};
    std::string lane{};
    std::string create_time{}; ///< "YYYY-MM-DD HH:MM:SS", local time of the insert
    std::string worker_id{};
    std::string other{};
    std::string op{};
};

/// The operator-action log. Every call throws with the database's text when a statement fails.
class OpLogRepository {
public:
    explicit OpLogRepository(Database& database, LocalClock clock = systemLocalClock());

    /// The 500 newest actions, newest first.
    std::vector<OpLogEntry> newestPage();
    /// Page p of 500, newest first; p <= 1 is the newest page, a page past the end is empty. It
    /// reads the 500·(p−1) rows it skips: for a window that steps through the pages, pageBelow()
    /// gives the same rows at the cost of the page alone.
    std::vector<OpLogEntry> page(long long p);
    /// The 500 rows just older than the row with this id (those with smaller ids), newest first:
    /// the page after a page whose last row has this id. Empty past the oldest row.
    std::vector<OpLogEntry> pageBelow(long long id);
    /// Logs one action (e.g. op "开闸") stamped with the clock's now; gives the new row's id.
    long long insertAction(const std::string& ip, const std::string& sn, const std::string& plate,
                           const std::string& lane, const std::string& worker, const std::string& op);

private:
    Database& m_database;
    LocalClock m_clock;
    std::string m_select;
};

} // namespace corvel
