// SPDX-License-Identifier: GPL-3.0-or-later
// The shift report's figures from a fixed database: passages of three lanes over two shifts, money,
// releases and passages the cloud never took.
#include "store/passage_journal.h"
#include "store/shift_report.h"
#include "store_fixture.h"

#include <string>
#include <vector>

namespace corvel::test {
namespace {

// Writes passages and shift events at chosen times, then reads them back as one report. The pass
// and event helpers set the fixture's clock before writing, so a row's time is the one handed in
// and rows need not be written in time order. A passage is opened by pass and closed by reported,
// which takes the id that pass returned. The report's start comes from the last handover in the
// log, and its end is given by the test.
class ShiftReportTest : public StoreTest {
protected:
    long long pass(const std::string& time, const std::string& lane, const std::string& direction,
                   const std::string& plate) {
        m_now = time;
        Passage passage;
        passage.plate = plate;
        passage.lane = lane;
        passage.paction = direction;
        return PassageJournal(database(), clock()).arrive(passage, 1);
    }
    void reported(long long id, const std::string& why = "") {
        PassageJournal(database(), clock()).complete(id, PassageOutcome{0, std::string(), "", why});
    }
    // The event's own time is left empty; record fills it from the clock, as the expected releases
    // show.
    void event(const std::string& time, const char* kind, const std::string& lane, const std::string& plate,
               double amount, const std::string& worker = "张三") {
        m_now = time;
        ShiftEventLog(database(), clock()).record(ShiftEvent{"", kind, lane, plate, worker, amount});
    }
};

TEST_P(ShiftReportTest, CountsOneShiftOfPassagesMoneyAndReleases) {
    // The shift before.
    reported(pass("2026-03-01 07:50:00", "入口一", "入场", "京A00001"));
    event("2026-03-01 07:55:00", shift_kinds::kCash, "出口一", "京A00001", 9);
    // This handover is where the report starts, so the 07:50 passage and the 9 in cash before it
    // must not show up.
    event("2026-03-01 08:00:00", shift_kinds::kHandover, "", "", 0, "李四");
    // This shift.
    reported(pass("2026-03-01 08:05:00", "入口一", "入场", "京A12345"));
    reported(pass("2026-03-01 08:06:00", "入口一", "入场", "京B12345"));
    reported(pass("2026-03-01 08:07:00", "入口二", "入场", "京C12345"));
    reported(pass("2026-03-01 09:00:00", "出口一", "出场", "京A12345"));
    // The id is kept to find this passage among the unreported ones. It still counts as an exit of
    // its lane.
    const long long lost = pass("2026-03-01 09:10:00", "出口一", "出场", "京B12345");
    reported(lost, "云端无应答");
    event("2026-03-01 09:00:30", shift_kinds::kCash, "出口一", "京A12345", 6.5);
    event("2026-03-01 09:05:00", shift_kinds::kOnline, "出口一", "京C12345", 12);
    event("2026-03-01 09:06:00", shift_kinds::kOnline, "出口一", "京D12345", 3.25);
    event("2026-03-01 09:20:00", shift_kinds::kFree, "出口一", "京E12345", 0);
    // Another worker's release belongs to the report as well: the name passed to readShiftReport
    // does not filter the events.
    event("2026-03-01 09:30:00", shift_kinds::kGate, "入口二", "京F12345", 0, "王五");
    // After the report's end.
    reported(pass("2026-03-01 11:00:00", "入口二", "入场", "京G12345"));

    ShiftEventLog log(database(), clock());
    const std::string since = log.lastHandover();
    EXPECT_EQ(since, "2026-03-01 08:00:00");
    const ShiftReport report = readShiftReport(database(), since, "2026-03-01 10:00:00", "张三");
    // Each entry is lane, entries, exits. 出口一 has 2 exits: the one at 09:00 and the one at 09:10
    // that the cloud did not answer.
    EXPECT_EQ(report.lanes,
              (std::vector<ShiftLaneCount>{{"入口一", 2, 0}, {"入口二", 1, 0}, {"出口一", 0, 2}}));
    EXPECT_DOUBLE_EQ(report.cash, 6.5);
    EXPECT_EQ(report.cashCount, 1);
    // 12 + 3.25 from the two online payments. Cash stays apart at 6.5.
    EXPECT_DOUBLE_EQ(report.online, 15.25);
    EXPECT_EQ(report.onlineCount, 2);
    EXPECT_EQ(report.releases,
              (std::vector<ShiftEvent>{
                  {"2026-03-01 09:20:00", shift_kinds::kFree, "出口一", "京E12345", "张三", 0},
                  {"2026-03-01 09:30:00", shift_kinds::kGate, "入口二", "京F12345", "王五", 0}}));
    ASSERT_EQ(report.unreported.size(), 1u);
    EXPECT_EQ(report.unreported[0].recordId, lost);
    EXPECT_EQ(report.unreported[0].reason, "云端无应答");
    EXPECT_EQ(report.since, "2026-03-01 08:00:00");
    EXPECT_EQ(report.worker, "张三");
}

TEST_P(ShiftReportTest, AFirstShiftHasNoHandoverAndAnEmptyOneNoFigures) {
    // With no handover in the log the answer is an empty string, so this test passes its own start
    // time below.
    EXPECT_EQ(ShiftEventLog(database(), clock()).lastHandover(), "");
    const ShiftReport report = readShiftReport(database(), "2026-03-01 00:00:00", "2026-03-01 23:59:59", "");
    EXPECT_TRUE(report.lanes.empty());
    EXPECT_EQ(report.cash, 0);
    EXPECT_TRUE(report.releases.empty());
    EXPECT_TRUE(report.unreported.empty());
}

CORVEL_ON_BOTH_BACKENDS(ShiftReportTest);

} // namespace
} // namespace corvel::test
