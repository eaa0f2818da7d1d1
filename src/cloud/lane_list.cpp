// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/lane_list.h"

#include "cloud/line_text.h"

#include "cloud/json_reader.h"
#include "platform/durable_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace corvel {
namespace {

// Turns the cloud's lane list into LaneItem records and keeps it on disk for use without a
// network. LaneList::fromReply checks the parsed reply before the private constructor builds the
// lanes. writeLaneListFiles saves the addresses and the reply text, and loadLaneListFile passes
// the saved text through fromReply again, so both sources meet the same check. A lane is known by
// its position, so the address list keeps a place even for a lane without an address.
std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file sets the fail bit on text, not on in, so it gives an empty string and not a
    // read failure.
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
}

// A returned value means failure and carries the reason; nullopt means the file was replaced.
std::optional<std::string> writeReplacing(const std::filesystem::path& path, const std::string& bytes) {
    if (auto reason = replaceFileDurably(path, bytes)) {
        return "无法写入文件 " + path.string() + ": " + *reason;
    }
    return std::nullopt;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

LaneItem LaneItem::fromJson(const nlohmann::json& item) {
    LaneItem lane;
    lane.laneName = textAt(item, "laneName");
    lane.ip = textAt(item, "ip");
    lane.sn = textAt(item, "sn");
    // A missing action reads as 0, the same as an entry lane.
    lane.action = intAt(item, "action");
    lane.device_model = textAt(item, "device_model");
    lane.hkpasswd = textAt(item, "hkpasswd");
    lane.control_model = textAt(item, "control_model");
    lane.parkinglotId = textAt(item, "parkinglotId");
    lane.laneId = textAt(item, "laneId");
    return lane;
}

LaneList::LaneList(std::string reply, nlohmann::json json)
    : m_reply(std::move(reply)), m_json(std::move(json)) {
    // Iterates the member, since the json parameter has been moved from. at() throws when data is
    // absent, which fromReply rules out beforehand. An element that lacks the members still
    // becomes a lane, so later lanes keep their numbers.
    for (const auto& item : m_json.at("data")) {
        m_lanes.push_back(LaneItem::fromJson(item));
    }
}

std::optional<LaneList> LaneList::fromReply(std::string_view reply, const CodePage& codePage) {
    auto json = parseReply(reply, codePage);
    if (!json) {
        return std::nullopt;
    }
    const nlohmann::json* data = memberByName(*json, "data");
    // An empty array passes and gives a list of size 0; the placeholder reply, whose data is a
    // text, does not.
    if (data == nullptr || !data->is_array()) {
        return std::nullopt;
    }
    // The data pointer refers into *json and must not be used after this move.
    return LaneList(std::string(reply), std::move(*json));
}

std::string deviceListText(const LaneList& laneList) {
    if (laneList.size() == 0) {
        return {};
    }
    std::string text;
    for (std::size_t i = 0; i < laneList.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        // An empty ip is still written: a, nothing and b give "a,,b", which parseDeviceList splits
        // into three items again.
        text += laneList.lanes()[i].ip;
    }
    return text + "\r\n";
}

std::string laneListFileText(std::string_view reply) {
    return asCrLfLines(reply);
}

std::vector<std::string> parseDeviceList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) {
        --end;
    }
    // Blank text gives no items, where the loop below would add one empty item.
    if (end == 0) {
        return items;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::size_t stop = (comma == std::string_view::npos || comma > end) ? end : comma;
        std::string_view item = text.substr(start, stop - start);
        while (!item.empty() && isBlank(item.front())) {
            item.remove_prefix(1);
        }
        while (!item.empty() && isBlank(item.back())) {
            item.remove_suffix(1);
        }
        // Empty items are kept to hold their lane's place: "a," gives "a" and "".
        items.emplace_back(item);
        if (stop == end) {
            break;
        }
        start = stop + 1;
    }
    return items;
}

std::filesystem::path deviceListPath(const std::filesystem::path& base) {
    return base / "temp" / "dev.list";
}

std::filesystem::path laneListPath(const std::filesystem::path& base) {
    return base / "temp" / "lane.list";
}

std::optional<std::string> writeLaneListFiles(const std::filesystem::path& programFolder,
                                              const LaneList& laneList) {
    std::error_code ec;
    std::filesystem::create_directories(programFolder / "temp", ec);
    if (ec) {
        return "无法建立文件夹 " + (programFolder / "temp").string() + ": " + ec.message();
    }
    // A failure here returns before lane.list is touched. If the second write fails, the new
    // dev.list stays beside the old lane.list.
    if (auto problem = writeReplacing(deviceListPath(programFolder), deviceListText(laneList))) {
        return problem;
    }
    return writeReplacing(laneListPath(programFolder), laneListFileText(laneList.replyText()));
}

LaneListLoad loadLaneListFile(const std::filesystem::path& currentFolder, const CodePage& codePage) {
    LaneListLoad load;
    const auto path = laneListPath(currentFolder);
    auto text = readWhole(path);
    if (!text) {
        load.problem = "无法读取车道列表文件 " + path.string() + "，请先联网登录一次";
        return load;
    }
    // The CR LF line ends written on saving do not matter to the parser, as JSON allows them
    // between tokens.
    load.laneList = LaneList::fromReply(*text, codePage);
    if (!load.laneList) {
        load.problem = "车道列表文件 " + path.string() + " 已损坏，请联网重新登录";
    }
    return load;
}

std::vector<std::string> readDeviceListFile(const std::filesystem::path& currentFolder) {
    auto text = readWhole(deviceListPath(currentFolder));
    return text ? parseDeviceList(*text) : std::vector<std::string>{};
}

} // namespace corvel
