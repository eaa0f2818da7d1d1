// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"

#include <optional>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// One passage through a lane (a row of IN_OUT_RECORD). Empty columns read as "" and 0.
struct InOutRecord {
    long long id = 0;
    std::string ip{};
    std::string sn{};
    std::string plate{};
    std::string lane{};
    std::string create_time{}; ///< "YYYY-MM-DD HH:MM:SS", local time of the insert
    std::string worker_id{};
    double amount = 0;
    std::string paction{};
    std::string other{};
    std::string photo{};
};

/// What a console writes for one passage; create_time is taken at insert.
struct Passage {
    std::string ip{};
    std::string sn{};
    std::string plate{};
    std::string lane{};
    std::string worker_id{};
    std::string photo{};
    double amount = 0;
    std::string paction{};
    /// The remark; the offline console writes none and leaves the column empty.
    std::optional<std::string> other{};
    /// When the car passed ("YYYY-MM-DD HH:MM:SS"); "" stamps the insert's own time. A passage
    /// kept in memory while the disk was full keeps the time it happened.
    std::string create_time{};
};

/// The passages table. Every call throws with the database's text when a statement fails.
class InOutRecordRepository {
public:
    explicit InOutRecordRepository(Database& database, LocalClock clock = systemLocalClock());

    /// The 500 newest passages, newest first.
    std::vector<InOutRecord> newestPage();
    /// Page p of 500, newest first; p <= 1 is the newest page, a page past the end is empty. It
    /// reads the 500·(p−1) rows it skips: for a window that steps through the pages, pageBelow()
    /// gives the same rows at the cost of the page alone.
    std::vector<InOutRecord> page(long long p);
    /// The 500 rows just older than the row with this id (those with smaller ids), newest first:
    /// the page after a page whose last row has this id. Empty past the oldest row.
    std::vector<InOutRecord> pageBelow(long long id);
    /// The passage with this id; nothing when there is none.
    std::optional<InOutRecord> byId(long long id);
    /// The 100 newest passages of exactly this plate.
    std::vector<InOutRecord> byPlate(const std::string& plate);
    /// The 10 newest passages whose plate contains the text (matched literally, "%" included).
    std::vector<InOutRecord> byPlateLike(const std::string& text);
    /// Writes one passage stamped with its own time or else the clock's now; the amount is kept to two
    /// decimals. Gives the new row's id. Throws StoreError for an amount that is not a number.
    long long insertPassage(const Passage& passage);

private:
    Database& m_database;
    LocalClock m_clock;
    std::string m_select;
};

} // namespace corvel
