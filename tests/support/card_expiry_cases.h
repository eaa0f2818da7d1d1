// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace corvel::test {

/// The local time both consoles' card tests stand at.
inline constexpr const char* kCardCheckNow = "2026-05-01 08:30:00";

/// What a console does with a car whose card is the case's.
enum class CardOutcome {
    Opens,    ///< the barrier opens
    Expired,  ///< refused: the card ran out
    NotADate, ///< refused: the expiry is no date, and the attendant is told so
};

/// One monthly card at kCardCheckNow, shared by the booth and the offline console, which must
/// agree on every row.
struct CardExpiryCase {
    const char* name;
    const char* plate;
    const char* expiry;
    /// true: typed into the monthly-card window (stored through the repository); false: found in
    /// the expiry column as it stands.
    bool typed;
    CardOutcome outcome;
};

inline const std::vector<CardExpiryCase> kCardExpiryCases = {
    {"typed date alone, last day today", "京C00001", "2026-05-01", true, CardOutcome::Opens},
    {"stored date alone, last day today", "京C00002", "2026-05-01", false, CardOutcome::Opens},
    {"typed date alone, last day yesterday", "京C00003", "2026/4/30", true, CardOutcome::Expired},
    {"valid to this second", "京C00004", "2026-05-01 08:30:00", false, CardOutcome::Opens},
    {"ran out a second ago", "京C00005", "2026-05-01 08:29:59", true, CardOutcome::Expired},
    {"midnight typed as a time", "京C00006", "2026-05-01 00:00:00", false, CardOutcome::Expired},
    {"expiry that is no date", "京C00007", "someday", false, CardOutcome::NotADate},
    {"empty expiry", "京C00008", "", false, CardOutcome::NotADate},
};

} // namespace corvel::test
