// SPDX-License-Identifier: GPL-3.0-or-later
// "刷新视频" pressed, then cars: every lane's camera is opened again and each car is still handled
// once, whatever the camera's family.
#include "console/devices/lane_device_manager.h"
#include "console/shell/booth_logic.h"
#include "program_fixture.h"
#include "ui/booth/console_windows.h"

#include <algorithm>

namespace corvel::test {
namespace {

// Checks that opening all lane cameras again does not leave a second listener that would handle a
// car twice. The test opens one lane per camera family, refreshes the video twice, then sends one
// car through each lane and compares counts taken before and after it. passes() reads the device
// manager on the engine, while the record and request helpers look at the database and the cloud
// simulator. Each refresh must finish before the next begins, or the pass counts would not show
// that both took place.
class ReopenRoadTest : public ProgramFixture {
protected:
    /// The lane device passes completed so far.
    int passes() {
        int done = 0;
        program().engine().invoke([&] {
            BoothLogic* logic = program().consoles().logic();
            LaneDeviceManager* devices = logic != nullptr ? logic->devices() : nullptr;
            // Gives 0 while a pass is running or before the manager exists, so waiting for a count
            // of n succeeds only when the nth pass is complete.
            done = devices != nullptr && !devices->passRunning() ? devices->passes() : 0;
        });
        return done;
    }
    std::size_t reportsOf(const std::string& plate) {
        const auto reports = requestsTo("/parkinglotapi/incar");
        return static_cast<std::size_t>(
            std::count_if(reports.begin(), reports.end(), [&](const auto& request) {
                return request.body.find(plate) != std::string::npos;
            }));
    }
    std::size_t recordsOf(const std::string& plate) {
        const auto all = records();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const InOutRecord& record) { return record.plate == plate; }));
    }
};

TEST_F(ReopenRoadTest, RefreshingTheVideoThenACarHandlesTheCarOnceOnEveryFamily) {
    startProgram({
        {"东入口", address(21), "zs", "zsc3", "fko", 0, "VZ-IN-21", ""},
        {"南入口", address(31), "qy", "qy", "led", 0, "QY-IN-31", ""},
        {"北入口", address(41), "hk", "hk", "fko", 0, "HK-IN-41", "hk12345"},
        {"西入口", address(51), "hx", "hx", "fk", 0, "HX-IN-51", ""},
        {"西北入口", address(61), "xlt", "xlt", "fk", 0, "XLT-IN-61", ""},
    });
    openBoothConsole();
    tick(ConsoleSwitch::senddata);
    tick(ConsoleSwitch::isopen);
    ASSERT_TRUE(screenUntil([&] { return passes() >= 1; })) << "the first tick opens every lane";
    // "刷新视频" twice, from the panel and from the menu: every lane is opened twice more.
    click("Panel6");
    ASSERT_TRUE(screenUntil([&] { return passes() >= 2; }));
    click("N10");
    ASSERT_TRUE(screenUntil([&] { return passes() >= 3; }));

    struct Car {
        int lane;
        std::string plate;
    };
    const std::vector<Car> cars{
        {1, "京R10021"}, {2, "京R10031"}, {3, "京R10041"}, {4, "京R10051"}, {5, "京R10061"},
    };
    for (const Car& car : cars) {
        SCOPED_TRACE(lane(car.lane).family);
        // The logs keep growing from car to car, so each car is measured against the counts just
        // before it: with none logged, the first car must bring the reports to 1, the second to 2.
        const std::size_t pulses = barrier(car.lane).size();
        const std::size_t gates = requestsTo("/parkinglotapi/gate").size();
        const std::size_t reports = requestsTo("/parkinglotapi/incar").size();
        sim->advanceClock(std::chrono::minutes(1));
        driveUp(car.lane, car.plate);
        // Waits for one or more, not exactly one, so a duplicate is left for the exact check below
        // instead of showing up as a timeout.
        ASSERT_TRUE(screenUntil([&] { return recordsOf(car.plate) >= 1; })) << "the car is recorded";
        // A car handled twice would be reported and recorded again within a moment.
        screenUntil([] { return false; }, std::chrono::milliseconds(800));
        EXPECT_EQ(recordsOf(car.plate), 1u);
        // Counts all entry reports, not only this plate's, so an extra one under another plate
        // fails as well.
        EXPECT_EQ(requestsTo("/parkinglotapi/incar").size(), reports + 1) << "one report";
        // For the hk lane the opening is looked for as a gate request to the cloud; for the other
        // families it is a pulse at the lane's own camera.
        if (lane(car.lane).family == "hk") {
            EXPECT_EQ(requestsTo("/parkinglotapi/gate").size(), gates + 1) << "one barrier command";
        } else {
            EXPECT_EQ(barrier(car.lane).size(), pulses + 1) << "one barrier pulse";
        }
    }
}

} // namespace
} // namespace corvel::test
