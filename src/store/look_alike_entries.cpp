// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/look_alike_entries.h"

#include "store/database.h"
#include "store/plate_confusion.h"
#include "store/row_fetch.h"

#include <soci/soci.h>

namespace corvel {

namespace {

constexpr const char* kEntry = "入场";

/// What the walk reads of a passage.
struct Passing {
    long long id = 0;
    std::string plate;
    std::string direction;
    std::string time;
};

} // namespace

std::vector<LookAlikeEntry> findLookAlikeEntries(Database& database, const std::string& plate,
                                                 const std::string& since, std::size_t limit) {
    std::vector<LookAlikeEntry> found;
    if (limit == 0 || !lookAlikeEdits(plate, plate)) {
        return found;
    }
    // Newest first along the key: the rows of the last days are the last pages of the table, and
    // the walk ends at the first row older than the window. Only id, plate, direction and time are
    // read here; the few rows found are read whole afterwards.
    std::vector<std::pair<long long, int>> hits;
    store_detail::walkNewestFirst<Passing>(
        database.session(), database.dialect(),
        "SELECT id, coalesce(plate, ''), coalesce(paction, ''), " +
            database.dialect().timeText("create_time") + " FROM IN_OUT_RECORD ",
        [](soci::statement& statement, Passing& row) {
            store_detail::intoFields(statement, row.id, row.plate, row.direction, row.time);
        },
        [&](const Passing& row) {
            if (row.time < since) {
                return false;
            }
            if (row.direction != kEntry) {
                return true;
            }
            if (const std::optional<int> edits = lookAlikeEdits(plate, row.plate)) {
                hits.emplace_back(row.id, *edits);
            }
            return hits.size() < limit;
        });
    InOutRecordRepository records(database);
    for (const auto& [hitId, edits] : hits) {
        std::optional<InOutRecord> row = records.byId(hitId);
        if (row) {
            found.push_back(LookAlikeEntry{std::move(*row), edits});
        }
    }
    return found;
}

} // namespace corvel
