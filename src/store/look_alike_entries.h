// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/in_out_record_repository.h"

#include <string>
#include <vector>

namespace corvel {

class Database;

/// How many days back a look-alike search looks for the entry of an exit.
inline constexpr int kLookAlikeDays = 3;
/// Entries a look-alike search offers at most.
inline constexpr std::size_t kLookAlikeLimit = 5;

/// An entry whose plate looks like the plate an exit camera read.
struct LookAlikeEntry {
    InOutRecord record;
    int edits = 0; ///< lookAlikeEdits() of the read plate and the entry's plate
};

/// The entries ("入场" passages) since `since` ("YYYY-MM-DD HH:MM:SS") whose plates are look-alikes
/// of `plate` (lookAlikeEdits()), newest first, at most `limit`. Reads the passages newest first
/// and stops at the first one older than `since`, so its cost is that of the window, however many
/// years of passages the table holds. Throws with the database's text when a statement fails.
std::vector<LookAlikeEntry> findLookAlikeEntries(Database& database, const std::string& plate,
                                                 const std::string& since,
                                                 std::size_t limit = kLookAlikeLimit);

} // namespace corvel
