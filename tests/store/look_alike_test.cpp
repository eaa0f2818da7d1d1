// SPDX-License-Identifier: GPL-3.0-or-later
// Look-alike plates: the misreadings plate cameras really make, and the search of the last days'
// entries for the plate an exit camera read.
#include "store/look_alike_entries.h"
#include "store/plate_confusion.h"
#include "store_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace corvel::test {
namespace {

struct Confusion {
    const char* read;   ///< what the exit camera read
    const char* stored; ///< the plate as the entry camera stored it
    std::optional<int> edits;
    const char* why;
};

const Confusion kConfusions[] = {
    {"京AD1234", "京A01234", 1, "a zero whose inner edge is lost in glare reads as D"},
    {"沪812345", "沪B12345", 1, "B read as 8: the flat left side vanishes on a dirty plate"},
    {"苏E11234", "苏E71234", 1, "7 read as 1: the top bar lost on a plate seen at a slant"},
    {"浙666688", "浙G66688", 1, "G read as 6: the spur of the G closes up at night"},
    {"粤565221", "粤S65Z21", 2, "S read as 5 and Z as 2, both on one dirty plate"},
    {"京A12345", "冀A12345", 1, "a Hebei car read with the camera's default province 京"},
    {"沪B56789", "津B56789", 1, "津 read as 沪: the same water radical, the right part blurred"},
    {"粤Z1234", "粤Z1234港", 1, "the small character 港 of a Hong Kong plate missed"},
    {"京A112345", "京A12345", 1, "the dot after the letter read as a 1"},
    {"苏A5801", "苏AS8801", 2, "S read as 5 and one of two 8s missed"},
    {"京a12345", "京A12345", 0, "case is no difference"},
    {"京A12345", "京A12345", 0, "the same plate"},
    {"京A12345", "京A12346", std::nullopt, "5 and 6 are no look-alikes: another car"},
    {"京AB0S2B", "京A80528", std::nullopt, "three misread characters are too many to trust"},
    {"京A123", "京A12345", std::nullopt, "two characters missed"},
    {"粤Z1234港", "粤Z1234澳", std::nullopt, "港 and 澳 are different plates, not a misreading"},
    {"京A12345", "使A12345", std::nullopt, "使 is no province: an embassy plate is another car"},
    {"A1", "A1", std::nullopt, "too short to say anything"},
};

TEST(LookAlikeEdits, CountsTheMisreadingsOfRealCameras) {
    for (const Confusion& c : kConfusions) {
        EXPECT_EQ(lookAlikeEdits(c.read, c.stored), c.edits) << c.read << " / " << c.stored << ": " << c.why;
    }
}

TEST(LookAlikeWindow, StartsTheGivenDaysBefore) {
    const struct {
        const char* now;
        int days;
        const char* since;
    } cases[] = {
        {"2026-03-03 08:15:00", 3, "2026-02-28 08:15:00"},
        {"2028-03-01 00:00:01", 1, "2028-02-29 00:00:01"},
        {"2027-01-02 23:59:59", 3, "2026-12-30 23:59:59"},
        {"2026-03-03 08:15:00", 0, "2026-03-03 08:15:00"},
        {"not a time", 3, "not a time"},
        {"2026-02-30 08:00:00", 1, "2026-02-30 08:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localTimeDaysBefore(c.now, c.days), c.since) << c.now;
    }
}

class LookAlikeSearch : public StoreTest {
protected:
    void pass(const std::string& time, const std::string& plate, const std::string& direction) {
        m_now = time;
        Passage passage;
        passage.plate = plate;
        passage.lane = direction == "入场" ? "入口" : "出口";
        passage.paction = direction;
        passage.photo = "/pictures/" + plate + ".jpg";
        InOutRecordRepository(database(), clock()).insertPassage(passage);
    }

    static std::vector<std::string> plates(const std::vector<LookAlikeEntry>& entries) {
        std::vector<std::string> out;
        for (const LookAlikeEntry& entry : entries) {
            out.push_back(entry.record.plate + "@" + entry.record.create_time.substr(11, 5));
        }
        return out;
    }
};

TEST_P(LookAlikeSearch, OffersTheNewestLookAlikeEntriesOfTheWindow) {
    pass("2026-03-01 07:00:00", "京A01234", "入场"); // before the window
    pass("2026-03-02 08:00:00", "京A01234", "入场");
    pass("2026-03-02 08:10:00", "京AO1234", "入场");
    pass("2026-03-02 08:20:00", "京A01234", "出场"); // an exit, not an entry
    pass("2026-03-02 08:30:00", "京A91234", "入场"); // 9 is no look-alike of D
    pass("2026-03-02 08:40:00", "津A01234", "入场");
    pass("2026-03-02 08:50:00", "京A0123", "入场");
    pass("2026-03-02 09:00:00", "京AQ1234", "入场");
    pass("2026-03-02 09:10:00", "京A012345", "入场");
    pass("2026-03-02 09:20:00", "京AD1234", "出场"); // the exit itself
    const auto found = findLookAlikeEntries(database(), "京AD1234", "2026-03-02 00:00:00");
    EXPECT_EQ(plates(found), (std::vector<std::string>{"京A012345@09:10", "京AQ1234@09:00", "京A0123@08:50",
                                                       "津A01234@08:40", "京AO1234@08:10"}));
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].edits, 2);
    EXPECT_EQ(found[1].edits, 1);
    EXPECT_EQ(found[0].record.photo, "/pictures/京A012345.jpg");
    EXPECT_EQ(found[0].record.lane, "入口");

    // Fewer than five in a narrower window; an unreadable plate finds nothing.
    EXPECT_EQ(plates(findLookAlikeEntries(database(), "京AD1234", "2026-03-02 08:45:00")),
              (std::vector<std::string>{"京A012345@09:10", "京AQ1234@09:00", "京A0123@08:50"}));
    EXPECT_TRUE(findLookAlikeEntries(database(), "无车牌", "2026-03-01 00:00:00").empty());
    EXPECT_TRUE(findLookAlikeEntries(database(), "京AD1234", "2026-03-03 00:00:00").empty());
}

TEST_P(LookAlikeSearch, WalksPastABusyWindowToTheEntry) {
    pass("2026-03-02 07:00:00", "京A01234", "入场");
    // More exits since then than one page of the walk holds, twice over.
    Transaction busy(database());
    for (int car = 0; car < 1100; ++car) {
        pass("2026-03-02 08:00:00", "京B" + std::to_string(10000 + car), "出场");
    }
    busy.commit();
    EXPECT_EQ(plates(findLookAlikeEntries(database(), "京AD1234", "2026-03-02 00:00:00")),
              (std::vector<std::string>{"京A01234@07:00"}));
    EXPECT_TRUE(findLookAlikeEntries(database(), "京AD1234", "2026-03-02 07:30:00").empty());
}

CORVEL_ON_BOTH_BACKENDS(LookAlikeSearch);

} // namespace
} // namespace corvel::test
