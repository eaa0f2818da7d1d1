// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/shift_report.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/statement_values.h"

#include <soci/soci.h>

#include <algorithm>

namespace corvel {

namespace {

// Records what happens during a shift and adds up its figures. ShiftEventLog writes rows to
// SHIFT_EVENTS, and its latest handover row can serve as the start of the period given to
// readShiftReport(). That function counts passages per lane from IN_OUT_RECORD, takes money and
// releases from SHIFT_EVENTS, and asks PassageJournal for what is still unreported. The two labels
// here must equal the text in the paction column, or the passages go uncounted.
constexpr const char* kEntry = "入场";
constexpr const char* kExit = "出场";

} // namespace

ShiftEventLog::ShiftEventLog(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)) {}

// The values stand in the order of the placeholders. storedAmount() runs before the statement
// does, so an amount that is not finite throws and no row is written.
void ShiftEventLog::record(const ShiftEvent& event) {
    store_detail::execute(m_database.session(),
                          "INSERT INTO SHIFT_EVENTS (create_time, kind, lane, plate, worker_id, amount) "
                          "VALUES (:now, :kind, :lane, :plate, :worker, :amount)",
                          m_clock(), event.kind, event.lane, event.plate, event.worker_id,
                          storedAmount(event.amount));
}

std::string ShiftEventLog::lastHandover() {
    std::string time;
    // soci::use keeps a reference to its variable until the statement runs, so the kind needs a
    // named string that outlives the expression.
    const std::string kind = shift_kinds::kHandover;
    m_database.session() << "SELECT " + m_database.dialect().timeText("max(create_time)") +
                                " FROM SHIFT_EVENTS WHERE kind = :kind",
        soci::use(kind), soci::into(time);
    return time;
}

ShiftReport readShiftReport(Database& database, const std::string& since, const std::string& until,
                            const std::string& worker) {
    soci::session& sql = database.session();
    const Dialect& dialect = database.dialect();
    ShiftReport report;
    report.since = since;
    report.until = until;
    report.worker = worker;
    // A CASE without ELSE gives NULL, which count() skips, so each column counts one kind of
    // passage: a lane with 3 entry rows, 2 exit rows and 1 row of another kind reads 3 and 2. Rows
    // without a lane are grouped with those whose lane is empty.
    report.lanes = store_detail::fetchRows<ShiftLaneCount>(
        sql,
        "SELECT coalesce(lane, ''), count(CASE WHEN paction = :entry THEN 1 END), "
        "count(CASE WHEN paction = :exit THEN 1 END) FROM IN_OUT_RECORD "
        "WHERE create_time >= :since AND create_time <= :until GROUP BY coalesce(lane, '')",
        [](soci::statement& statement, ShiftLaneCount& row) {
            store_detail::intoFields(statement, row.lane, row.entries, row.exits);
        },
        std::string(kEntry), std::string(kExit), since, until);
    // By the lane names' characters, as the booth's own file orders text: a shared server may
    // collate by its locale instead.
    std::sort(report.lanes.begin(), report.lanes.end(),
              [](const ShiftLaneCount& a, const ShiftLaneCount& b) { return a.lane < b.lane; });
    // Events of the same second are ordered by id, which keeps the list in a fixed order. An
    // amount of NULL reads as 0, so such a payment still adds to the number of payments but not to
    // the sum.
    const std::vector<ShiftEvent> events = store_detail::fetchRows<ShiftEvent>(
        sql,
        "SELECT " + dialect.timeText("create_time") +
            ", kind, coalesce(lane, ''), coalesce(plate, ''), coalesce(worker_id, ''), "
            "coalesce(amount, 0) FROM SHIFT_EVENTS WHERE create_time >= :since AND create_time <= :until "
            "ORDER BY create_time, id",
        [](soci::statement& statement, ShiftEvent& row) {
            store_detail::intoFields(statement, row.create_time, row.kind, row.lane, row.plate, row.worker_id,
                                     row.amount);
        },
        since, until);
    // A handover matches none of the branches and leaves the figures alone. Free releases and
    // hand-opened barriers are copied whole, in the order fetched, and add nothing to the money
    // even when their amount is set.
    for (const ShiftEvent& event : events) {
        if (event.kind == shift_kinds::kCash) {
            report.cash += event.amount;
            ++report.cashCount;
        } else if (event.kind == shift_kinds::kOnline) {
            report.online += event.amount;
            ++report.onlineCount;
        } else if (event.kind == shift_kinds::kFree || event.kind == shift_kinds::kGate) {
            report.releases.push_back(event);
        }
    }
    // Adding doubles leaves tiny remainders, such as 0.1 + 0.2 giving 0.30000000000000004;
    // rounding the finished sums brings that back to 0.3.
    report.cash = storedAmount(report.cash);
    report.online = storedAmount(report.online);
    // Every passage still waiting to be entered by hand, whichever shift it came in: the next
    // shift takes them over.
    report.unreported = PassageJournal(database).unreported();
    return report;
}

} // namespace corvel
