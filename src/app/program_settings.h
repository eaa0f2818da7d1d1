// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// The program's own settings, read from settings.ini in the program folder. Every value has a
/// built-in default, so a missing file or a missing key means the default. These are deployment
/// settings (cloud hosts, camera keys, the offline account); the operator's switches live in the
/// database instead.
struct ProgramSettings {
    // Cloud service addresses: "http://" or "https://" + host, no trailing slash.
    std::string cloudAccountBase = "http://127.0.0.1:18080";
    std::string cloudApiBase = "http://127.0.0.1:18080";
    std::string cloudWebBase = "https://127.0.0.1:18080";
    std::string cameraConfigServiceUrl = "http://127.0.0.1:18080/camera/cfgcreate.php";

    // The account that opens the offline console without asking the cloud.
    std::string offlineAccountName = "bdsanexnm";
    std::string offlineAccessCode = "7361";

    // Camera keys and passwords.
    std::string deviceEncryptionKey = "Pq7Wd3Rn9Tb5Kc1M";
    std::string vzDefaultEncryptKey = "975318642";
    std::string netDefaultEncryptPassword = "482915";
    std::string vzLoginPassword = "qorvt";

    /// First three octets of each subnet the advanced search sweeps.
    std::vector<std::string> discoverySubnets = {"192.168.1", "192.168.0", "192.168.55"};
    std::string systemCodePage = "GBK";
    /// The simulated camera network's site file; relative paths are under the program folder.
    std::string cameraSiteFile = "camsim.json";
    /// The folder the camera libraries are loaded from: empty for the executable's folder,
    /// relative paths under the program folder. The demo and the tests name the simulated
    /// libraries' folder here; an installation leaves it empty.
    std::string cameraLibraryFolder;

    /// Under this much free space on the disk of the picture folders the oldest pictures are removed
    /// until it is back above it (PictureFreeSpaceFloorGB, in GB, decimals allowed).
    std::uint64_t pictureFreeSpaceFloorBytes = 5ULL << 30;
    /// Pictures older than this many days are removed; 0 keeps them while there is room
    /// (PictureKeepDays).
    int pictureKeepDays = 0;

    /// The car park's shared PostgreSQL database; with DatabaseHost empty the booth keeps its tables
    /// in its own file vela.db. The password is kept only in the protected form (encrypted for the
    /// operating-system user that runs the program, Base64), never as clear text.
    std::string databaseHost;
    int databasePort = 5432;
    std::string databaseName;
    std::string databaseUser;
    std::string databasePassword;
    /// The schema the tables live in; empty for the user's default (normally public).
    std::string databaseSchema;
};

/// Problems met while reading the file (unknown keys, lines without "="), one text each; the
/// settings read are still used, with defaults for the rest.
struct SettingsLoad {
    ProgramSettings settings;
    std::vector<std::string> warnings;
};

/// Reads "key=value" lines (blank lines, "#"/";" comments and [section] headers are skipped;
/// blanks around keys and values are trimmed). A missing file gives the defaults.
SettingsLoad loadProgramSettings(const std::filesystem::path& file);

/// The same rules on the file's text; fileName only names the file in the warnings.
SettingsLoad parseProgramSettings(std::string_view text, const std::string& fileName);

/// settings.ini in the program folder.
std::filesystem::path programSettingsFile(const std::filesystem::path& programFolder);

/// Where the camera libraries are loaded from: the setting CameraLibraryFolder (relative to the
/// program folder), or the executable's folder when it is empty.
std::filesystem::path cameraLibraryFolder(const ProgramSettings& settings,
                                          const std::filesystem::path& programFolder);

} // namespace corvel
