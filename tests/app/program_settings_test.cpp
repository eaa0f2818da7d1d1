// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_settings.h"
#include "platform/executable_folder.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

// The settings path is taken inside a new, empty folder, so there is nothing to read. An absent
// file is a normal start: it gives no warning and the checked fields keep their built-in values,
// so changing one of those defaults means changing this test too.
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
    // The text opens with a UTF-8 byte order mark and mixes CRLF with LF endings. Neither the mark
    // before the section header nor the carriage returns may cost a warning, as only two are
    // expected. The last hex escape ends there because "[" is no hex digit; a following letter
    // from a to f would be swallowed by it.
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
    // Splitting at the commas gives four pieces; each is trimmed and the two empty ones at the end
    // are dropped.
    EXPECT_EQ(load.settings.discoverySubnets, (std::vector<std::string>{"127.0.0", "127.0.1"}));
    // Only the first "=" parts key from value, so a value may hold further ones.
    EXPECT_EQ(load.settings.offlineAccessCode, "a=b");
    EXPECT_EQ(load.settings.cloudAccountBase, ProgramSettings{}.cloudAccountBase);
    ASSERT_EQ(load.warnings.size(), 2u);
    EXPECT_NE(load.warnings[0].find("NoSuchKey"), std::string::npos);
    // The reported number counts from 1 and includes the header and comment lines.
    EXPECT_NE(load.warnings[1].find("line 8"), std::string::npos);
}

TEST(ProgramSettings, CameraLibraryFolderDefaultsToTheExecutablesAndIsReadFromTheProgramFolder) {
    const std::filesystem::path program = "/opt/corvel";
    // An empty value selects the executable's folder, a relative one is joined to the program
    // folder and an absolute one stands alone. The third case keeps its "..", since paths are
    // compared element by element without being resolved; a normalised result would fail.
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

TEST(ProgramSettings, PictureCleanUpSettingsAreReadOrWarnedAbout) {
    const ProgramSettings defaults;
    // A gigabyte is binary here: 5 << 30 is 5,368,709,120 bytes.
    EXPECT_EQ(defaults.pictureFreeSpaceFloorBytes, 5ULL << 30);
    EXPECT_EQ(defaults.pictureKeepDays, 0);
    // Each text sets both keys, and each bad value costs one warning and falls back to its own
    // default, hence 2 in the last three cases. Fractions are allowed: 0.5 gives 1 << 29, or
    // 536,870,912 bytes. "30 days" is refused whole, not read as 30.
    const struct {
        const char* text;
        std::uint64_t floorBytes;
        int keepDays;
        std::size_t warnings;
    } cases[] = {
        {"PictureFreeSpaceFloorGB=2\nPictureKeepDays=365\n", 2ULL << 30, 365, 0},
        {"PictureFreeSpaceFloorGB=0.5\nPictureKeepDays=0\n", 1ULL << 29, 0, 0},
        {"PictureFreeSpaceFloorGB=-1\nPictureKeepDays=-3\n", 5ULL << 30, 0, 2},
        {"PictureFreeSpaceFloorGB=lots\nPictureKeepDays=30 days\n", 5ULL << 30, 0, 2},
        {"PictureFreeSpaceFloorGB=\nPictureKeepDays=\n", 5ULL << 30, 0, 2},
    };
    for (const auto& c : cases) {
        const SettingsLoad load = parseProgramSettings(c.text, "settings.ini");
        EXPECT_EQ(load.settings.pictureFreeSpaceFloorBytes, c.floorBytes) << c.text;
        EXPECT_EQ(load.settings.pictureKeepDays, c.keepDays) << c.text;
        ASSERT_EQ(load.warnings.size(), c.warnings) << c.text;
        for (const std::string& warning : load.warnings) {
            EXPECT_NE(warning.find("the default is used"), std::string::npos) << warning;
        }
    }
}

TEST(ProgramSettings, ThePackagedFileNamesEveryKeyWithItsDefault) {
    const std::string packaged = test::readFile(test::packagedSettingsFile());
    // Empty text would parse to the defaults as well, so the comparisons below would prove
    // nothing.
    ASSERT_FALSE(packaged.empty());
    // Uncommented, the packaged file gives exactly the built-in defaults and no warning.
    std::string uncommented;
    for (std::size_t at = 0; at < packaged.size();) {
        // A last line without a newline makes find return npos; the minimum turns that into the
        // text's size, and the step past it ends the loop.
        const std::size_t end = std::min(packaged.find('\n', at), packaged.size());
        std::string line = packaged.substr(at, end - at);
        // A "#" line counts as a switched-off setting only if it has a "=" and no space anywhere.
        // "#PictureKeepDays=0" would be switched on, while "# PictureKeepDays=0" would stay a
        // comment.
        if (line.starts_with("#") && line.find('=') != std::string::npos &&
            line.find(' ') == std::string::npos) {
            line.erase(0, 1);
        }
        uncommented += line + "\n";
        at = end + 1;
    }
    const SettingsLoad load = parseProgramSettings(uncommented, "settings.ini");
    EXPECT_TRUE(load.warnings.empty());
    EXPECT_EQ(load.settings.pictureFreeSpaceFloorBytes, ProgramSettings{}.pictureFreeSpaceFloorBytes);
    EXPECT_EQ(load.settings.pictureKeepDays, ProgramSettings{}.pictureKeepDays);
    EXPECT_EQ(load.settings.databasePort, ProgramSettings{}.databasePort);
    EXPECT_EQ(load.settings.databaseHost, "") << "a booth keeps its own file unless told otherwise";
    for (const char* key : {"PictureFreeSpaceFloorGB=", "PictureKeepDays=", "DatabaseHost=", "DatabasePort=",
                            "DatabaseName=", "DatabaseUser=", "DatabasePassword=", "DatabaseSchema="}) {
        // A key missing from the file would also leave its default in place, so equal values do
        // not show that it is listed; the text itself is searched.
        EXPECT_NE(uncommented.find(key), std::string::npos) << key;
    }
}

} // namespace
} // namespace corvel
