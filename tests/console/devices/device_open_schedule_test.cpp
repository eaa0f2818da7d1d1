// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/device_open_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

// The match is exact and case-sensitive. Four codes have a library of their own here, and the rest
// fall through to Vz: "QY" is not "qy", and an empty code is no error.
TEST(DeviceOpenSchedule, ChoosesTheLibraryByTheExactModelCode) {
    struct Case {
        std::string code;
        LaneLibrary library;
    };
    const std::vector<Case> cases = {
        {"xlt", LaneLibrary::HvDevice}, {"hk", LaneLibrary::Hikvision}, {"hx", LaneLibrary::IceIpc},
        {"qy", LaneLibrary::NetSdk},    {"zsc3", LaneLibrary::Vz},      {"QY", LaneLibrary::Vz},
        {"", LaneLibrary::Vz},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(laneLibraryOf(c.code), c.library) << c.code;
    }
}

/// Runs ticks; at every pass each failing lane fails. Gives the ticks on which a pass ran.
std::vector<int> passes(DeviceOpenSchedule& schedule, int ticks, const std::vector<LaneLibrary>& failing) {
    // Ticks are numbered from 1, as tick() has already counted when tickCount() is read. The
    // failures go in before the next tick, which is the one that decides on a retry.
    std::vector<int> ran;
    for (int t = 0; t < ticks; ++t) {
        if (schedule.tick()) {
            ran.push_back(schedule.tickCount());
            for (LaneLibrary library : failing) {
                schedule.openFailed(library);
            }
        }
    }
    return ran;
}

TEST(DeviceOpenSchedule, RetriesTheWholePassOnlyForNetSdkAndVzFailuresInTheFirstThreeTicks) {
    struct Case {
        std::string name;
        std::vector<LaneLibrary> failing;
        std::vector<int> passTicks;
    };
    const std::vector<Case> cases = {
        {"every lane opens", {}, {1}},
        {"a failing qy lane", {LaneLibrary::NetSdk}, {1, 2, 3}},
        {"a failing Vz lane", {LaneLibrary::Vz}, {1, 2, 3}},
        {"failing hk, hx and xlt lanes",
         {LaneLibrary::Hikvision, LaneLibrary::IceIpc, LaneLibrary::HvDevice},
         {1}},
    };
    for (const auto& c : cases) {
        DeviceOpenSchedule schedule;
        EXPECT_EQ(passes(schedule, 10, c.failing), c.passTicks) << c.name;
        // This holds even for lanes that failed on every pass, so it tells that the opening is
        // over, not that it succeeded.
        EXPECT_TRUE(schedule.devicesOpened()) << c.name;
    }
}

TEST(DeviceOpenSchedule, RefreshRunsOnePassWithoutRetryOnceTheFirstTicksArePast) {
    DeviceOpenSchedule schedule;
    const std::vector<LaneLibrary> failing = {LaneLibrary::NetSdk};
    // Ticks 1 to 3 run passes, 4 and 5 are idle. The refresh makes tick 6 a pass, and its failure
    // comes too late to make tick 7 another.
    passes(schedule, 5, failing);
    schedule.refresh();
    EXPECT_EQ(passes(schedule, 5, failing), std::vector<int>{6});
}

} // namespace
} // namespace corvel
