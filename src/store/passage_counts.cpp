// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/passage_counts.h"

#include "store/database.h"

#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace corvel {

namespace {

constexpr const char* kEntry = "入场";
constexpr const char* kExit = "出场";

/// Reads "YYYY-MM-DD" and, when withHour, " HH" after it.
std::optional<std::chrono::sys_seconds> parseStart(const std::string& text, bool withHour) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    int used = 0;
    const bool read =
        withHour ? std::sscanf(text.c_str(), "%4d-%2u-%2u %2u%n", &year, &month, &day, &hour, &used) == 4
                 : std::sscanf(text.c_str(), "%4d-%2u-%2u%n", &year, &month, &day, &used) == 3;
    if (!read || used != static_cast<int>(text.size()) || hour > 23) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date) + std::chrono::hours(hour);
}

std::string format(std::chrono::sys_seconds when, bool withHour) {
    const auto day = std::chrono::floor<std::chrono::days>(when);
    const std::chrono::year_month_day date(day);
    const auto hour = std::chrono::duration_cast<std::chrono::hours>(when - day).count();
    char text[32];
    if (withHour) {
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<long long>(hour));
    } else {
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    }
    return text;
}

/// The buckets of count steps ending with the one that begins at last, oldest first.
std::vector<PassageBucket> countBuckets(Database& database, const std::string& last, int count) {
    const bool hours = last.size() == 13;
    const std::string suffix = hours ? ":00:00" : " 00:00:00";
    std::vector<PassageBucket> buckets;
    for (int step = count - 1; step >= 0; --step) {
        buckets.push_back({*bucketBefore(last, step), 0, 0});
    }
    // The time column holds local time as text, so a bucket is a range of that text. One range
    // count per bucket and direction walks the (create_time, paction) index and nothing else: no
    // row is read, no text is cut and nothing is sorted, which a GROUP BY of the whole range did.
    std::string from;
    std::string until;
    std::string direction;
    long long passages = 0;
    soci::session& sql = database.session();
    soci::statement statement =
        (sql.prepare << "SELECT count(*) FROM IN_OUT_RECORD WHERE create_time >= :from AND create_time < "
                        ":until AND paction = :direction",
         soci::into(passages), soci::use(from), soci::use(until), soci::use(direction));
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        from = buckets[i].start + suffix;
        until = (i + 1 < buckets.size() ? buckets[i + 1].start : *bucketBefore(last, -1)) + suffix;
        for (const char* which : {kEntry, kExit}) {
            direction = which;
            statement.execute(true);
            (which == kEntry ? buckets[i].entries : buckets[i].exits) = passages;
        }
    }
    return buckets;
}

} // namespace

std::optional<std::string> bucketBefore(const std::string& start, int steps) {
    const bool withHour = start.size() == 13;
    const auto parsed = parseStart(start, withHour);
    if (!parsed) {
        return std::nullopt;
    }
    // Local times as the calendar counts them, without a time zone: the rows are stamped the same way.
    const std::chrono::sys_seconds moved =
        withHour ? *parsed - std::chrono::hours(steps) : *parsed - std::chrono::days(steps);
    return format(moved, withHour);
}

PassageCounts passageCounts(Database& database, const std::string& now) {
    if (now.size() < 13 || !bucketBefore(now.substr(0, 13), 0)) {
        throw std::invalid_argument("not a local time: " + now);
    }
    PassageCounts counts;
    counts.hours = countBuckets(database, now.substr(0, 13), kCountedHours);
    counts.days = countBuckets(database, now.substr(0, 10), kCountedDays);
    return counts;
}

} // namespace corvel
