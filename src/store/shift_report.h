// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/local_time.h"
#include "store/passage_journal.h"

#include <string>
#include <vector>

namespace corvel {

class Database;

/// What a shift event is (the kind column of SHIFT_EVENTS).
namespace shift_kinds {
inline constexpr const char* kCash = "cash";         ///< an exit charged in cash by the attendant
inline constexpr const char* kOnline = "online";     ///< an exit paid online and let out
inline constexpr const char* kFree = "free";         ///< an exit released free of charge
inline constexpr const char* kGate = "gate";         ///< a barrier opened by hand (key or button)
inline constexpr const char* kHandover = "handover"; ///< the shift changed ("人员换班")
} // namespace shift_kinds

/// One row of SHIFT_EVENTS.
struct ShiftEvent {
    std::string create_time;
    std::string kind;
    std::string lane;
    std::string plate;
    std::string worker_id;
    double amount = 0;
    bool operator==(const ShiftEvent&) const = default;
};

/// A lane's passages in a shift.
struct ShiftLaneCount {
    std::string lane;
    long long entries = 0;
    long long exits = 0;
    bool operator==(const ShiftLaneCount&) const = default;
};

/// The figures of one shift, from its start to its end.
struct ShiftReport {
    std::string since;
    std::string until;
    std::string worker;
    std::vector<ShiftLaneCount> lanes; ///< by lane name
    double cash = 0;
    double online = 0;
    long long cashCount = 0;
    long long onlineCount = 0;
    /// Free releases and barriers opened by hand, oldest first.
    std::vector<ShiftEvent> releases;
    /// Passages the cloud never took and nobody has entered by hand yet, oldest first.
    std::vector<UnreportedPassage> unreported;
};

/// SHIFT_EVENTS: what the shift report counts beyond the passages. Every call throws with the
/// database's text when a statement fails.
class ShiftEventLog {
public:
    explicit ShiftEventLog(Database& database, LocalClock clock = systemLocalClock());

    /// Writes one event stamped with the clock's now (its create_time is ignored); the amount is
    /// kept to two decimals.
    void record(const ShiftEvent& event);
    /// When the current shift began: the latest shift change, else "" (none recorded).
    std::string lastHandover();

private:
    Database& m_database;
    LocalClock m_clock;
};

/// The figures of the shift from `since` to `until` (both "YYYY-MM-DD HH:MM:SS", inclusive).
ShiftReport readShiftReport(Database& database, const std::string& since, const std::string& until,
                            const std::string& worker);

} // namespace corvel
