// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

#include "ui/booth/tqymhall_form.h"
#include "ui/common/link_strip.h"

namespace corvel::test {
namespace {

using cloudsim::Fault;
using cloudsim::FaultKind;

/// Lights of a two-lane strip: 0 cloud, 1-2 cameras, 3-4 boards, 5 database.
constexpr std::size_t kCloud = 0;
constexpr std::size_t kCamera1 = 1;
constexpr std::size_t kBoard1 = 3;
constexpr std::size_t kDatabase = 5;

class LinkHealthRoadTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        startProgram({
            {"东入口", address(31), "zs", "zsc3", "fko", 0, "VZ-IN-31", ""},
            {"东出口", address(32), "zs", "zsr5", "fk", 1, "VZ-OUT-32", ""},
        });
        openBoothConsole();
        tick(ConsoleSwitch::senddata);
        tick(ConsoleSwitch::isopen);
    }

    LinkLight light(std::size_t i) {
        BoothLogic* logic = program().consoles().logic();
        const LinkStripView strip = logic ? logic->linkStrip().snapshot() : LinkStripView{};
        return i < strip.lights.size() ? strip.lights[i] : LinkLight{};
    }
    /// What the window's strip shows of the cloud ("ok", "failing", ...).
    QString shownCloud() {
        TqymhallForm* window = program().consoles().boothWindow();
        QWidget* cell = window && window->linkStrip()
                            ? window->linkStrip()->findChild<QWidget*>(QStringLiteral("linkCloud"))
                            : nullptr;
        return cell ? cell->property("level").toString() : QString();
    }
};

TEST_F(LinkHealthRoadTest, TheStripShowsACloudOutageAndItsEndFromTheConsolesOwnCalls) {
    // The console's own calls at login (the user information) already said the cloud answers.
    ASSERT_TRUE(screenUntil([&] { return light(kCloud).level == LinkLevel::Ok; }));
    ASSERT_TRUE(screenUntil([&] { return light(kCamera1).level == LinkLevel::Ok; }))
        << "the lane's camera opened";
    EXPECT_EQ(light(kDatabase).level, LinkLevel::Ok);

    // The cloud goes down. Nothing is sent to find out: the next car's report fails, and that
    // is what turns the light red, with the error and its time on hover.
    Fault down;
    down.path = cloudsim::kEveryPath;
    down.kind = FaultKind::Drop;
    sim->setFault(down);
    driveUp(1, "京H20001");
    ASSERT_TRUE(screenUntil([&] { return light(kCloud).level == LinkLevel::Failing; }));
    ASSERT_TRUE(screenUntil([&] { return shownCloud() == QStringLiteral("failing"); }))
        << "on the window too";
    const LinkLight failing = light(kCloud);
    EXPECT_FALSE(failing.lastError.empty());
    EXPECT_EQ(failing.lastErrorTime.size(), std::string("2026-12-17 09:00:00").size())
        << failing.lastErrorTime;
    EXPECT_NE(failing.toolTip.find("最近错误：" + failing.lastErrorTime), std::string::npos)
        << failing.toolTip;
    EXPECT_EQ(light(kCamera1).level, LinkLevel::Ok) << "the camera is not to blame";

    // Back up: the next car's report is answered and the light turns green; the hover keeps the
    // outage's error.
    sim->clearFaults();
    driveUp(1, "京H20002");
    ASSERT_TRUE(screenUntil([&] { return light(kCloud).level == LinkLevel::Ok; }));
    ASSERT_TRUE(screenUntil([&] { return shownCloud() == QStringLiteral("ok"); }));
    EXPECT_EQ(light(kCloud).lastError, failing.lastError);
    ASSERT_TRUE(screenUntil([&] { return light(kBoard1).level == LinkLevel::Ok; }))
        << "the answer's board message reached the lane's board";
}

} // namespace
} // namespace corvel::test
