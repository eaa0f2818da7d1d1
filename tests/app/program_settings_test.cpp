// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_settings.h"
#include "platform/executable_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(ProgramSettings, MissingFileGivesTheBuiltInDefaults) {
    test::TempDir dir;
    SettingsLoad load = loadProgramSettings(programSettingsFile(dir.path()));
    EXPECT_TRUE(load.warnings.empty());
    EXPECT_EQ(load.settings.offlineAccountName, "bdsanexnm");
    EXPECT_EQ(load.settings.offlineAccessCode, "7361");
    EXPECT_EQ(load.settings.deviceEncryptionKey, "Pq7Wd3Rn9Tb5Kc1M");
    EXPECT_EQ(load.settings.vzLoginPassword, "qorvt");
    EXPECT_EQ(load.settings.discoverySubnets.size(), 3u);
    EXPECT_EQ(load.settings.systemCodePage, "GBK");
}

TEST(ProgramSettings, ReadsKeysTrimsValuesAndReportsStrayLines) {
    test::TempDir dir;
    test::writeFile(dir / "settings.ini", "\xEF\xBB\xBF[cloud]\r\n"
                                          "CloudApiBase = http://127.0.0.1:9000/ \r\n"
                                          "; a comment\r\n"
                                          "# another\n"
                                          "DiscoverySubnets=127.0.0, 127.0.1 ,,\n"
                                          "OfflineAccessCode=a=b\n"
                                          "NoSuchKey=1\n"
                                          "just some words\n");
    SettingsLoad load = loadProgramSettings(dir / "settings.ini");
    EXPECT_EQ(load.settings.cloudApiBase, "http://127.0.0.1:9000");
    EXPECT_EQ(load.settings.discoverySubnets, (std::vector<std::string>{"127.0.0", "127.0.1"}));
    EXPECT_EQ(load.settings.offlineAccessCode, "a=b");
    EXPECT_EQ(load.settings.cloudAccountBase, ProgramSettings{}.cloudAccountBase);
    ASSERT_EQ(load.warnings.size(), 2u);
    EXPECT_NE(load.warnings[0].find("NoSuchKey"), std::string::npos);
    EXPECT_NE(load.warnings[1].find("line 8"), std::string::npos);
}

TEST(ProgramSettings, CameraLibraryFolderDefaultsToTheExecutablesAndIsReadFromTheProgramFolder) {
    const std::filesystem::path program = "/opt/corvel";
    const struct {
        const char* setting;
        std::filesystem::path folder;
    } cases[] = {
        {"", executableFolder()},
        {"camsim", "/opt/corvel/camsim"},
        {"../build/bin/camsim", "/opt/corvel/../build/bin/camsim"},
        {"/srv/vendor", "/srv/vendor"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::writeFile(dir / "settings.ini", std::string("CameraLibraryFolder=") + c.setting + "\n");
        const SettingsLoad load = loadProgramSettings(dir / "settings.ini");
        EXPECT_TRUE(load.warnings.empty()) << c.setting;
        EXPECT_EQ(cameraLibraryFolder(load.settings, program), c.folder) << c.setting;
    }
}

} // namespace
} // namespace corvel
