// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/in_out_record_repository.h"
#include "store/passage_counts.h"
#include "store_fixture.h"

#include <stdexcept>

namespace corvel::test {
namespace {

class PassageCountsTest : public StoreTest {
protected:
    void pass(const std::string& when, const std::string& direction, int cars = 1) {
        InOutRecordRepository records(database(), clock());
        for (int i = 0; i < cars; ++i) {
            Passage passage;
            passage.plate = "京A" + std::to_string(10000 + i);
            passage.paction = direction;
            passage.create_time = when;
            records.insertPassage(passage);
        }
    }
    PassageBucket hour(const PassageCounts& counts, const std::string& start) {
        for (const PassageBucket& bucket : counts.hours) {
            if (bucket.start == start) {
                return bucket;
            }
        }
        ADD_FAILURE() << "no hour " << start;
        return {};
    }
    PassageBucket day(const PassageCounts& counts, const std::string& start) {
        for (const PassageBucket& bucket : counts.days) {
            if (bucket.start == start) {
                return bucket;
            }
        }
        ADD_FAILURE() << "no day " << start;
        return {};
    }
};

TEST_P(PassageCountsTest, CountsEntriesAndExitsApartByLocalHourAndDay) {
    // Now is just after midnight: the last 24 hours reach back into yesterday and the day before
    // it, the day boundary of the local clock splits the cars of 23:59:59 and 00:00:00.
    const std::string now = "2026-03-02 00:10:00";
    pass("2026-03-01 00:59:59", "入场");    // the hour 24 hours back: outside the last day
    pass("2026-03-01 01:00:00", "入场", 2); // the first hour counted
    pass("2026-03-01 01:30:00", "出场");
    pass("2026-03-01 23:59:59", "出场", 3); // yesterday's last second
    pass("2026-03-02 00:00:00", "入场", 4); // today's first second
    pass("2026-03-02 00:10:00", "出场");    // now itself
    pass("2026-03-02 00:10:01", "入场");    // after now but in the hour that holds now
    pass("2026-03-02 01:00:00", "入场", 9); // the next hour: not among the hours, but today
    pass("2026-01-31 23:59:59", "出场", 5); // the day before the 30 days
    pass("2026-02-01 00:00:00", "出场", 6); // the first of the 30 days
    pass("2026-02-15 12:00:00", "手工", 7); // neither an entry nor an exit
    pass("2026-02-15 12:00:00", "", 7);     // the offline console writes no direction

    const PassageCounts counts = passageCounts(database(), now);

    ASSERT_EQ(counts.hours.size(), 24u);
    EXPECT_EQ(counts.hours.front().start, "2026-03-01 01");
    EXPECT_EQ(counts.hours.back().start, "2026-03-02 00");
    EXPECT_EQ(hour(counts, "2026-03-01 01"), (PassageBucket{"2026-03-01 01", 2, 1}));
    EXPECT_EQ(hour(counts, "2026-03-01 23"), (PassageBucket{"2026-03-01 23", 0, 3}));
    EXPECT_EQ(hour(counts, "2026-03-02 00"), (PassageBucket{"2026-03-02 00", 5, 1}));
    EXPECT_EQ(hour(counts, "2026-03-01 12"), (PassageBucket{"2026-03-01 12", 0, 0})) << "an empty hour";

    ASSERT_EQ(counts.days.size(), 30u);
    EXPECT_EQ(counts.days.front().start, "2026-02-01") << "February has 28 days in 2026";
    EXPECT_EQ(counts.days.back().start, "2026-03-02");
    EXPECT_EQ(day(counts, "2026-02-01"), (PassageBucket{"2026-02-01", 0, 6}));
    EXPECT_EQ(day(counts, "2026-03-01"), (PassageBucket{"2026-03-01", 3, 4}));
    EXPECT_EQ(day(counts, "2026-03-02"), (PassageBucket{"2026-03-02", 14, 1}));
    EXPECT_EQ(day(counts, "2026-02-15"), (PassageBucket{"2026-02-15", 0, 0}))
        << "passages without a direction are drawn in neither series";
    long long counted = 0;
    for (const PassageBucket& bucket : counts.days) {
        counted += bucket.entries + bucket.exits;
    }
    EXPECT_EQ(counted, 3 + 4 + 14 + 1 + 6) << "nothing of the day before the 30 days";
}

TEST_P(PassageCountsTest, StepsOverMonthsYearsAndLeapDays) {
    struct Case {
        const char* start;
        int steps;
        const char* expected;
    };
    const Case cases[] = {
        {"2026-03-01 00", 1, "2026-02-28 23"}, {"2028-03-01 00", 1, "2028-02-29 23"},
        {"2027-01-01", 1, "2026-12-31"},       {"2026-12-31 23", -1, "2027-01-01 00"},
        {"2028-03-30", 30, "2028-02-29"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bucketBefore(c.start, c.steps).value_or("none"), c.expected) << c.start << " " << c.steps;
    }
    for (const char* bad : {"", "2026-02-30", "2026-03-01 24", "2026-03-01 7", "yesterday"}) {
        EXPECT_FALSE(bucketBefore(bad, 1)) << bad;
    }
    EXPECT_THROW(passageCounts(database(), "soon"), std::invalid_argument);
}

CORVEL_ON_BOTH_BACKENDS(PassageCountsTest);

} // namespace
} // namespace corvel::test
