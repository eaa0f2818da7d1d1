// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/code_page.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// One lane of the car park as the lane list gives it. Members the item lacks read as "" or 0.
struct LaneItem {
    std::string laneName;
    std::string ip;
    std::string sn;
    std::int64_t action = 0; ///< 0 entry; any other value exit (several callers test for exactly 1)
    std::string device_model;
    std::string hkpasswd;
    std::string control_model;
    std::string parkinglotId;
    std::string laneId;

    static LaneItem fromJson(const nlohmann::json& item);
};

/// The car park's lane list: the reply envelope whose data is an array of lane items. Lane n of
/// every console is lanes()[n - 1]. Immutable once made.
class LaneList {
public:
    /// The reply parsed, or nothing when it is not JSON or its data member is not an array.
    static std::optional<LaneList> fromReply(std::string_view reply, const CodePage& codePage);

    /// The reply text exactly as received (bytes of the system code page or UTF-8).
    const std::string& replyText() const { return m_reply; }
    const nlohmann::json& json() const { return m_json; }
    const std::vector<LaneItem>& lanes() const { return m_lanes; }
    std::size_t size() const { return m_lanes.size(); }

private:
    LaneList(std::string reply, nlohmann::json json);

    std::string m_reply;
    nlohmann::json m_json;
    std::vector<LaneItem> m_lanes;
};

/// temp/dev.list: the lanes' ip members in array order joined by "," and ended by CR LF; no lane
/// gives an empty file.
std::string deviceListText(const LaneList& laneList);

/// temp/lane.list: the reply text with every line end (CR LF, LF or a lone CR) written as CR LF
/// and a CR LF after the last line; an empty text gives an empty file.
std::string laneListFileText(std::string_view reply);

/// Splits a DeviceListFile text into the camera addresses of lanes 1, 2, ...: items are separated
/// by commas, and blanks and line ends around them are dropped.
std::vector<std::string> parseDeviceList(std::string_view text);

/// The two list files under a base folder.
std::filesystem::path deviceListPath(const std::filesystem::path& base);
std::filesystem::path laneListPath(const std::filesystem::path& base);

/// Writes temp/dev.list and then temp/lane.list under programFolder, creating temp/. Each file is
/// written to a side file and renamed into place, so a failure never leaves half a list. Gives the
/// reason when a file could not be written.
std::optional<std::string> writeLaneListFiles(const std::filesystem::path& programFolder,
                                              const LaneList& laneList);

/// Reading temp/lane.list back (no-network mode).
struct LaneListLoad {
    std::optional<LaneList> laneList; ///< set when the file was read and holds a lane list
    std::string problem;              ///< otherwise what went wrong, for the operator
};
LaneListLoad loadLaneListFile(const std::filesystem::path& currentFolder, const CodePage& codePage);

/// The camera addresses of temp/dev.list under currentFolder; empty when the file is missing.
std::vector<std::string> readDeviceListFile(const std::filesystem::path& currentFolder);

} // namespace corvel
