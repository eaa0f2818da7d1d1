// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/tdemofun_unit.h"
#include "devices/vendor_libraries.h"
#include "devices/vz_camera.h"
#include "devices/vz_library.h"

#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

// Binds the vendor libraries from an empty folder and checks that calls on the unbound objects
// answer with a failure value instead of going through a missing entry point. Binding returns
// false and problem() names the file. The code built on top, OpenVzCamera() and TDemoFun_Unit,
// passes the failure on as 0 or -1.
TEST(MissingLibrary, BindingFailsAndEveryCallAnswersWithItsFailureValue) {
    test::TempDir empty;
    VzLibrary vz;
    EXPECT_FALSE(BindVzLibrary(vz, empty.path()));
    EXPECT_FALSE(vz.isLoaded());
    EXPECT_NE(vz.problem().find("libVzLPRSDK.so library not available"), std::string::npos) << vz.problem();

    std::string errorLine;
    EXPECT_EQ(OpenVzCamera(vz, "127.0.0.9", "qorvt", [&](const std::string& line) { errorLine = line; }), 0);
    EXPECT_EQ(errorLine, "127.0.0.9 设备打开失败，请检查登录信息!BY科维软件-19753102468");
    EXPECT_EQ(vz.VzLPRClient_Setup(), kVzNotAvailable);
    // The failure value depends on the entry point: -1 here but 0 from VzLPRClient_SerialStart, so
    // callers cannot test for one common number.
    EXPECT_EQ(vz.VzLPRClient_UpdateNetworkParam(0, 0, "127.0.0.9", "127.0.0.1", "255.0.0.0"), -1);
    EXPECT_EQ(vz.VzLPRClient_SerialStart(1, 0, nullptr, nullptr), 0);
    vz.VzLPRClient_Cleanup(); // a void entry point is a no-op

    NetSdkLibrary net;
    EXPECT_FALSE(net.bind(empty.path()));
    TDemoFun_Unit unit(net);
    test::ScriptedPrompter prompter;
    // The empty address is reported to the operator and no camera id is stored.
    EXPECT_EQ(unit.loginQYDev("", prompter), -1);
    EXPECT_EQ(prompter.messages(), std::vector<std::string>{"相机IP不能为空;请重新输入相机IP"});
    EXPECT_EQ(unit.cameraId(), -1);
    EXPECT_EQ(unit.gateFor(0, 1), -1);

    IceLibrary ice("ice_ipgsdk");
    EXPECT_EQ(ice.fileName(), "libice_ipgsdk.so");
    EXPECT_FALSE(ice.bind(empty.path()));
    EXPECT_EQ(ice.ICE_IPCSDK_OpenPreview("127.0.0.9", 1, 1, nullptr, nullptr, nullptr), nullptr);
}

} // namespace
} // namespace corvel
