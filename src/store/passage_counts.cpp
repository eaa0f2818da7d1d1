// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/passage_counts.h"

#include "store/database.h"
#include "store/row_fetch.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace corvel {

namespace {

constexpr const char* kEntry = "入场";
constexpr const char* kExit = "出场";

struct Counted {
    std::string bucket;
    std::string paction;
    long long count = 0;
};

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

/// The buckets of count steps ending with the one that holds now, filled from the query that
/// groups the rows from the first bucket's start to the end of the last one by the first width
/// characters of their time.
std::vector<PassageBucket> countBuckets(Database& database, const std::string& last, int count,
                                        std::size_t width) {
    const bool hours = width == 13;
    std::vector<PassageBucket> buckets;
    std::map<std::string, std::size_t> at;
    for (int step = count - 1; step >= 0; --step) {
        const std::string start = *bucketBefore(last, step);
        at[start] = buckets.size();
        buckets.push_back({start, 0, 0});
    }
    // The time column holds local time as text, so a bucket is a range of that text and its label
    // the text's first characters; the bounds are whole buckets.
    const std::string from = buckets.front().start + (hours ? ":00:00" : " 00:00:00");
    const std::string until = *bucketBefore(last, -1) + (hours ? ":00:00" : " 00:00:00");
    const std::string query = "SELECT substr(create_time, 1, " + std::to_string(width) +
                              ") AS bucket, paction, count(*) FROM IN_OUT_RECORD "
                              "WHERE create_time >= :from AND create_time < :until "
                              "AND paction IN (:entry, :exit) GROUP BY bucket, paction";
    const std::string entry = kEntry;
    const std::string exit = kExit;
    const auto rows = store_detail::fetchRows<Counted>(
        database.session(), query,
        [](soci::statement& statement, Counted& row) {
            store_detail::intoFields(statement, row.bucket, row.paction, row.count);
        },
        from, until, entry, exit);
    for (const Counted& row : rows) {
        const auto found = at.find(row.bucket);
        if (found == at.end()) {
            continue; // a time text of another form that sorts inside the range
        }
        PassageBucket& bucket = buckets[found->second];
        (row.paction == kEntry ? bucket.entries : bucket.exits) += row.count;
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
    counts.hours = countBuckets(database, now.substr(0, 13), kCountedHours, 13);
    counts.days = countBuckets(database, now.substr(0, 10), kCountedDays, 10);
    return counts;
}

} // namespace corvel
