// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the lane-list reply (and so as temp/lane.list) and as the DeviceListFile.

#include "cloud/lane_list.h"
#include "fuzz_check.h"

#include <string>
#include <vector>

namespace {

using corvel::LaneItem;
using corvel::fuzz::require;

// Every member compared here must survive the save and reread in checkLaneList. A member left out
// of this chain could be lost on the way without failing the run.
bool sameLane(const LaneItem& a, const LaneItem& b) {
    return a.laneName == b.laneName && a.ip == b.ip && a.sn == b.sn && a.action == b.action &&
           a.device_model == b.device_model && a.hkpasswd == b.hkpasswd &&
           a.control_model == b.control_model && a.parkinglotId == b.parkinglotId && a.laneId == b.laneId;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Each CR and each LF checks its own neighbour, so "a\r\n" passes while "\r\r\n" fails at its
// first CR, which is followed by another CR and not by an LF.
void checkLineEnds(const std::string& file) {
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r') {
            require(i + 1 < file.size() && file[i + 1] == '\n', "every CR of lane.list starts a CR LF");
        } else if (file[i] == '\n') {
            // The test of i comes first because i is unsigned: at 0, i - 1 would wrap round and
            // index far outside the text.
            require(i > 0 && file[i - 1] == '\r', "every LF of lane.list ends a CR LF");
        }
    }
    // The loop has nothing to say about text without line ends, such as "abc"; this line demands
    // the final CR LF. An empty file is allowed.
    require(file.empty() || file.ends_with("\r\n"), "lane.list ends with CR LF");
}

void checkLaneList(std::string_view reply, const corvel::CodePage& codePage) {
    const auto list = corvel::LaneList::fromReply(reply, codePage);
    const std::string file = corvel::laneListFileText(reply);
    checkLineEnds(file);
    // A refused reply is done here, but its file text has already been built and checked, as
    // laneListFileText is given every reply.
    if (!list) {
        return;
    }
    require(list->size() == list->json().at("data").size(), "one lane per item of data");
    for (const LaneItem& lane : list->lanes()) {
        for (const std::string* text :
             {&lane.laneName, &lane.ip, &lane.sn, &lane.device_model, &lane.hkpasswd, &lane.control_model,
              &lane.parkinglotId, &lane.laneId}) {
            require(corvel::isValidUtf8(*text), "lane members are UTF-8");
        }
    }
    // What no-network mode reads back is the lane list the login saved.
    const auto reread = corvel::LaneList::fromReply(file, codePage);
    require(reread.has_value(), "a saved lane list reads back");
    // The sizes must agree before the loop below, which indexes the reread lanes by the first
    // list's count.
    require(reread->size() == list->size(), "a saved lane list keeps its lanes");
    for (std::size_t i = 0; i < list->size(); ++i) {
        require(sameLane(reread->lanes()[i], list->lanes()[i]), "a saved lane list keeps every member");
    }
    const std::string devices = corvel::deviceListText(*list);
    require(list->size() == 0 ? devices.empty() : devices.ends_with("\r\n"), "dev.list is one CR LF line");
}

// Parses, joins the items with commas and parses again. No items and a single empty item both join
// to a bare CR LF, so the parser may give only one of these two results for that text.
void checkDeviceList(std::string_view text) {
    const auto items = corvel::parseDeviceList(text);
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        require(item.find(',') == std::string::npos, "a device list item holds no comma");
        // Emptiness is tested first because front() and back() are undefined on an empty string.
        require(item.empty() || (!isBlank(item.front()) && !isBlank(item.back())),
                "a device list item has no blanks around it");
        joined += (i == 0 ? "" : ",") + item;
    }
    require(corvel::parseDeviceList(joined + "\r\n") == items, "device list items read back as written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    const std::string_view input = corvel::fuzz::asText(data, size);
    checkLaneList(input, gbk);
    checkDeviceList(input);
    return 0;
}
