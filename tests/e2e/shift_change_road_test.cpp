// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

#include <gmock/gmock.h>

namespace corvel::test {
namespace {

class ShiftChangeRoadTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        startProgram({{"东入口", address(61), "zs", "zsc3", "fko", 0, "VZ-IN-61", ""}});
        openBoothConsole();
        tick(ConsoleSwitch::senddata);
    }

    /// The shift-change command, then a login typed on the screen it leaves open.
    void changeShift(const std::string& account, const std::string& password) {
        click("Panel14");
        ASSERT_TRUE(screenUntil(
            [&] { return !consoleView().visible && program().consoles().boothWindow() != nullptr; }));
        program().engine().post([this] { program().login().show(); });
        ASSERT_TRUE(screenUntil([&] { return program().loginWindow().isVisible(); }));
        typeLogin(account, password);
    }
};

TEST_F(ShiftChangeRoadTest, AWrongPasswordAtAShiftChangeLeavesTheLanesReportingWithTheOldToken) {
    const std::string before = token();
    ASSERT_FALSE(before.empty());
    changeShift("demo", "wrong");
    ASSERT_TRUE(closeBox("账号或密码错误")) << ::testing::PrintToString(boxesSeen);

    driveUp(1, "京H61001");
    ASSERT_TRUE(screenUntil([&] { return requestsTo("/parkinglotapi/incar").size() == 1; }));
    const std::string report = requestsTo("/parkinglotapi/incar")[0].body;
    EXPECT_THAT(report, ::testing::HasSubstr(R"("token":")" + before + R"(")"));
    EXPECT_THAT(report, ::testing::HasSubstr(R"("parkinglotId":"10086")"));
    // The car's road ends before the program does (a reply landing while the console closes is
    // another sequence with a test of its own).
    ASSERT_TRUE(screenUntil([&] { return !records().empty(); }));
}

} // namespace
} // namespace corvel::test
