// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvel {

class Database;

/// The passages of one hour or one day, entries and exits apart.
struct PassageBucket {
    /// Local time the bucket begins: "YYYY-MM-DD HH" for an hour, "YYYY-MM-DD" for a day.
    std::string start;
    long long entries = 0; ///< passages of direction "入场"
    long long exits = 0;   ///< passages of direction "出场"
    bool operator==(const PassageBucket&) const = default;
};

/// What the records window draws: the last 24 hours hour by hour and the last 30 days day by
/// day, each ending with the one that holds now, oldest first. Hours and days are those of the
/// local time the passages were stamped with, so a day runs from 00:00:00 to 23:59:59 there.
struct PassageCounts {
    std::vector<PassageBucket> hours;
    std::vector<PassageBucket> days;
    bool operator==(const PassageCounts&) const = default;
};

inline constexpr int kCountedHours = 24;
inline constexpr int kCountedDays = 30;

/// The two series as of now ("YYYY-MM-DD HH:MM:SS", local time). Range counts over the passages'
/// time index: they read the index alone and only its entries of the last 30 days, whatever the
/// size of the table. Buckets without passages are there with 0 and 0. Throws with the
/// database's text when a statement fails, and std::invalid_argument when now is not such a time.
PassageCounts passageCounts(Database& database, const std::string& now);

/// The hour or day that lies steps before (negative: after) the one that begins at start, in the
/// form of start ("YYYY-MM-DD HH" or "YYYY-MM-DD"); nothing for a text of neither form.
std::optional<std::string> bucketBefore(const std::string& start, int steps);

} // namespace corvel
