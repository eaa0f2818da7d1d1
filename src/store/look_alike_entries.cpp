// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/look_alike_entries.h"

#include "store/database.h"
#include "store/plate_confusion.h"
#include "store/row_fetch.h"

#include <soci/soci.h>

namespace corvel {

namespace {

constexpr const char* kEntry = "入场";

} // namespace

std::vector<LookAlikeEntry> findLookAlikeEntries(Database& database, const std::string& plate,
                                                 const std::string& since, std::size_t limit) {
    std::vector<LookAlikeEntry> found;
    if (limit == 0 || !lookAlikeEdits(plate, plate)) {
        return found;
    }
    soci::session& sql = database.session();
    // Newest first along the key: the rows of the last days are the last pages of the table, and
    // the walk ends at the first row older than the window. Only id, plate, direction and time are
    // read here; the few rows found are read whole afterwards.
    long long id = 0;
    std::string stored;
    std::string direction;
    std::string time;
    soci::statement walk =
        (sql.prepare << "SELECT id, coalesce(plate, ''), coalesce(paction, ''), coalesce(create_time, '') "
                        "FROM IN_OUT_RECORD ORDER BY id DESC",
         soci::into(id), soci::into(stored), soci::into(direction), soci::into(time));
    walk.execute();
    std::vector<std::pair<long long, int>> hits;
    while (walk.fetch()) {
        if (time < since) {
            break;
        }
        if (direction != kEntry) {
            continue;
        }
        if (const std::optional<int> edits = lookAlikeEdits(plate, stored)) {
            hits.emplace_back(id, *edits);
            if (hits.size() >= limit) {
                break;
            }
        }
    }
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
