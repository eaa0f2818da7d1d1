// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/wait_until.h"
#include "tool_fixture.h"

#include <array>
#include <atomic>

namespace corvel::test {
namespace {

TEST_F(ToolTest, ClosingTheToolLeavesNetSdkWorkingForTheConsoleThatStillUsesIt) {
    // The booth console drives a NetSDK camera before the tool window opens.
    LibrarySession::Handle console = libraries->netSession().acquire();
    NetSdkLibrary& net = libraries->net();
    const int id = net.Net_AddCamera("127.0.0.31");
    ASSERT_EQ(net.Net_ConnCamera(id, 30000, 5), 0);

    makeTool();
    // The tool's searches are still out when its window goes.
    camsim::simNetwork().holdSearchReplies(true);
    tool->btnStartSearchDevClick(false);
    ASSERT_TRUE(pumpUntil([&] { return tool->discovery().vzSearchRuns(); }));
    tool->FormClose();
    tool.reset();

    EXPECT_TRUE(camsim::simNetwork().libraryCalls("NetSDK").initialised);
    EXPECT_FALSE(camsim::simNetwork().libraryCalls("VzLPRSDK").initialised); // the tool was its only user
    std::array<unsigned char, kNetSysVersionSize> version{};
    EXPECT_EQ(net.Net_QuerySysVersion(id, version.data()), 0);

    // NetSDK's search cannot be stopped: its late reply goes to whoever follows the reports now,
    // never to the window that is gone.
    std::atomic<int> late{0};
    auto follower = libraries->netSearchReports().follow([&](const unsigned char*) { ++late; });
    camsim::simNetwork().holdSearchReplies(false);
    EXPECT_TRUE(waitUntil([&] { return late == 1; }));
    EXPECT_EQ(scheduler.runPending(), 0u);

    follower.reset();
    const int cleanUps = camsim::simNetwork().libraryCalls("NetSDK").cleanUps;
    console.reset();
    EXPECT_FALSE(camsim::simNetwork().libraryCalls("NetSDK").initialised);
    EXPECT_EQ(camsim::simNetwork().libraryCalls("NetSDK").cleanUps, cleanUps + 1);
}

TEST_F(ToolTest, ClosingTheToolAloneCleansUpItsLibraries) {
    makeTool();
    ASSERT_TRUE(searchFor(1));
    tool->FormClose();
    EXPECT_FALSE(camsim::simNetwork().libraryCalls("NetSDK").initialised);
    EXPECT_FALSE(camsim::simNetwork().libraryCalls("VzLPRSDK").initialised);
    EXPECT_TRUE(camsim::simNetwork().libraryCalls("ice_ipgsdk").initialised);
}

TEST_F(ToolTest, AFailedVzOpenOfAnotherWindowShowsOnTheToolsErrorLine) {
    makeTool();
    // What a console's lane (or the offline console) writes when its camera does not open.
    libraries->toolErrorLine().write("127.0.0.29 设备打开失败，请检查登录信息!BY科维软件-19753102468");
    ASSERT_TRUE(pumpUntil([&] { return !view.snapshot().errorTxt.empty(); }));
    EXPECT_EQ(view.snapshot().errorTxt, "127.0.0.29 设备打开失败，请检查登录信息!BY科维软件-19753102468");
    tool->FormClose();
    EXPECT_FALSE(libraries->toolErrorLine().write("closed")) << "a closed window follows nothing";
}

TEST_F(ToolTest, SaysItsCamerasAreSimulatedOnlyOnTheSimulatorsAndNamesMissingLibraries) {
    makeTool();
    EXPECT_TRUE(view.snapshot().simulatedCameras);
    tool.reset();

    // An installation whose library folder lacks the vendors' files: nothing stands in for them.
    TempDir installation;
    netUnit.reset();
    libraries = std::make_unique<CameraLibraries>(installation.path());
    netUnit = std::make_unique<TDemoFun_Unit>(libraries->net());
    makeTool();
    const ToolView shown = view.snapshot();
    EXPECT_FALSE(shown.simulatedCameras);
    for (const char* library : {"VzLPRSDK", "NetSDK", "ice_ipgsdk"}) {
        EXPECT_THAT(shown.status, ::testing::Contains(::testing::HasSubstr(libraryFileName(library) +
                                                                           " library not available")))
            << library;
    }
    EXPECT_THAT(shown.errorTxt, ::testing::HasSubstr(libraryFileName("VzLPRSDK") + " library not available"));
    tool->btnStartSearchDevClick(false);
    scheduler.runPending();
    EXPECT_EQ(tool->grid().entryCount(), 0);
}

} // namespace
} // namespace corvel::test
