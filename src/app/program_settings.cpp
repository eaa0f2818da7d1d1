// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_settings.h"

#include "platform/executable_folder.h"

#include <array>
#include <charconv>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>

namespace corvel {
namespace {

std::string trim(const std::string& s) {
    // "\r" is in the set because the file is read in binary and getline leaves it at the end of
    // lines with Windows endings.
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) {
        return {};
    }
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Empty items are dropped, so "a, ,b" gives two. An empty value gives an empty list, which
// replaces the built-in one.
std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::stringstream in(value);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

using Field = std::pair<const char*, std::string ProgramSettings::*>;
// Maps each key to the member that receives its text unchanged. A new text setting needs a line
// here or its key is reported as unknown; settings that need parsing are handled by name in
// parseProgramSettings().
constexpr std::array kTextFields{
    Field{"CloudAccountBase", &ProgramSettings::cloudAccountBase},
    Field{"CloudApiBase", &ProgramSettings::cloudApiBase},
    Field{"CloudWebBase", &ProgramSettings::cloudWebBase},
    Field{"CameraConfigServiceUrl", &ProgramSettings::cameraConfigServiceUrl},
    Field{"OfflineAccountName", &ProgramSettings::offlineAccountName},
    Field{"OfflineAccessCode", &ProgramSettings::offlineAccessCode},
    Field{"DeviceEncryptionKey", &ProgramSettings::deviceEncryptionKey},
    Field{"VzDefaultEncryptKey", &ProgramSettings::vzDefaultEncryptKey},
    Field{"NetDefaultEncryptPassword", &ProgramSettings::netDefaultEncryptPassword},
    Field{"VzLoginPassword", &ProgramSettings::vzLoginPassword},
    Field{"SystemCodePage", &ProgramSettings::systemCodePage},
    Field{"CameraSiteFile", &ProgramSettings::cameraSiteFile},
    Field{"CameraLibraryFolder", &ProgramSettings::cameraLibraryFolder},
    Field{"DatabaseHost", &ProgramSettings::databaseHost},
    Field{"DatabaseName", &ProgramSettings::databaseName},
    Field{"DatabaseUser", &ProgramSettings::databaseUser},
    Field{"DatabasePassword", &ProgramSettings::databasePassword},
    Field{"DatabaseSchema", &ProgramSettings::databaseSchema},
};

// Accepts the text only when all of it is a number within the limits, both included.
std::optional<long long> wholeNumberOf(const std::string& text, long long min, long long max) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "80x" is caught by at != end. A
    // number too large for long long comes back as an error instead of wrapping.
    if (text.empty() || error != std::errc{} || at != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

/// "2", "2.5" (GB) as bytes; nothing for any other text.
std::optional<std::uint64_t> gigabytesOf(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent: for "1e3" parsing stops at the "e" and the text is
    // refused. from_chars also ignores the locale, so the decimal sign is always a point.
    const auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // Written as a negated range because "nan" parses as a number and fails every comparison;
    // value < 0 || value > 1e6 would let it through. The upper limit also keeps the byte count
    // well inside 64 bits.
    if (text.empty() || error != std::errc{} || at != end || !(value >= 0 && value <= 1e6)) {
        return std::nullopt;
    }
    // "2.5" becomes 2.5 * 1073741824 = 2684354560 bytes; a fraction of a byte is cut off.
    return static_cast<std::uint64_t>(value * static_cast<double>(1ULL << 30));
}

std::string stripTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

} // namespace

SettingsLoad loadProgramSettings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives the defaults without a warning, just like a missing one.
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Passes the bare file name, so the warnings do not show the folder.
    return parseProgramSettings(text.str(), file.filename().string());
}

SettingsLoad parseProgramSettings(std::string_view text, const std::string& fileName) {
    SettingsLoad load;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count too, so the number in a warning matches the one an editor shows.
        ++number;
        line = trim(line);
        // trim() does not remove the mark, which would otherwise become part of the first key and
        // make it unknown. The second trim takes blanks that stood behind it.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line = trim(line.substr(3)); // editors on Windows like to add a byte order mark
        }
        // Section headers are skipped without being remembered, so a key means the same under any
        // of them.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') {
            continue;
        }
        // Only the first "=" separates, so a value may contain more of them, as Base64 padding
        // does: "a=b==" gives the key "a" and the value "b==".
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            load.warnings.push_back(fileName + " line " + std::to_string(number) + ": no \"=\" in the line");
            continue;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        bool known = false;
        for (const auto& [name, member] : kTextFields) {
            // Keys must match exactly, including case. When a key appears twice the later line
            // wins, and an empty value replaces the default with empty text.
            if (key == name) {
                load.settings.*member = value;
                known = true;
            }
        }
        if (key == "DiscoverySubnets") {
            load.settings.discoverySubnets = splitList(value);
            known = true;
        }
        const std::string where = fileName + " line " + std::to_string(number) + ": ";
        if (key == "PictureFreeSpaceFloorGB") {
            // Set before the value is checked, so a bad value gets its own warning and not a
            // second one about an unknown setting.
            known = true;
            if (auto bytes = gigabytesOf(value)) {
                load.settings.pictureFreeSpaceFloorBytes = *bytes;
            } else {
                load.warnings.push_back(where +
                                        "PictureFreeSpaceFloorGB must be a number of GB from 0 to 1000000, "
                                        "not \"" +
                                        value + "\"; the default is used");
            }
        }
        if (key == "DatabasePort") {
            known = true;
            // The limits refuse 0 and 65536, and they make the cast to int lossless.
            if (auto port = wholeNumberOf(value, 1, 65535)) {
                load.settings.databasePort = static_cast<int>(*port);
            } else {
                load.warnings.push_back(where + "DatabasePort must be a port number from 1 to 65535, not \"" +
                                        value + "\"; the default 5432 is used");
            }
        }
        if (key == "PictureKeepDays") {
            known = true;
            if (auto days = wholeNumberOf(value, 0, 100000)) {
                load.settings.pictureKeepDays = static_cast<int>(*days);
            } else {
                load.warnings.push_back(where +
                                        "PictureKeepDays must be a whole number of days from 0 to 100000, "
                                        "not \"" +
                                        value + "\"; the default is used");
            }
        }
        // An unknown key, such as a misspelled one, only adds a warning; reading goes on with the
        // next line.
        if (!known) {
            load.warnings.push_back(fileName + " line " + std::to_string(number) + ": unknown setting \"" +
                                    key + "\"");
        }
    }
    auto& s = load.settings;
    // Done after the loop so that it covers the built-in defaults as well as values from the file.
    s.cloudAccountBase = stripTrailingSlash(s.cloudAccountBase);
    s.cloudApiBase = stripTrailingSlash(s.cloudApiBase);
    s.cloudWebBase = stripTrailingSlash(s.cloudWebBase);
    return load;
}

std::filesystem::path programSettingsFile(const std::filesystem::path& programFolder) {
    return programFolder / "settings.ini";
}

std::filesystem::path cameraLibraryFolder(const ProgramSettings& settings,
                                          const std::filesystem::path& programFolder) {
    // Tested first because joining an empty path would give the program folder, not the
    // executable's.
    if (settings.cameraLibraryFolder.empty()) {
        return executableFolder();
    }
    // An absolute path replaces the program folder.
    return programFolder / settings.cameraLibraryFolder;
}

} // namespace corvel
