// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/site_file.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvel::camsim {
namespace {

// Turns a site file's JSON text into a SiteFile without touching the network. parseSiteFile walks
// the cameras in file order, cameraFromJson fills one SimCamera from each item, and videoSetting
// checks its video numbers. Problems travel as exceptions up to parseSiteFile, which turns them
// into an error text and no result, so a half-read site never reaches the caller.
int videoSetting(const nlohmann::json& item, const char* name, int fallback, int lowest, int highest) {
    if (!item.contains(name)) {
        return fallback;
    }
    const auto& member = item.at(name);
    const std::string where = std::string(name) + " of camera " + item.at("ip").get<std::string>();
    if (!member.is_number_integer()) {
        throw std::invalid_argument(where + " is not a whole number");
    }
    // Read as 64 bits and narrowed only after the range check, so a huge number is reported
    // instead of wrapping into range.
    const auto value = member.get<std::int64_t>();
    if (value < lowest || value > highest) {
        throw std::out_of_range(where + " is " + std::to_string(value) + ", not " + std::to_string(lowest) +
                                " to " + std::to_string(highest));
    }
    return static_cast<int>(value);
}

SimCamera cameraFromJson(const nlohmann::json& item, int index) {
    SimCamera camera;
    // The uid is the position plus one: the first camera has uid 1, name camera-1 and serial
    // SIM100000 unless the file names others.
    camera.uid = index + 1;
    // The one required member: at() throws when it is missing, while value() falls back to the
    // default given.
    camera.ip = item.at("ip").get<std::string>();
    camera.family = item.value("family", camera.family);
    camera.name = item.value("name", "camera-" + std::to_string(index + 1));
    camera.serial = item.value("serial", "SIM" + std::to_string(100000 + index));
    camera.mac =
        item.value("mac", "02:00:00:00:00:" + std::string(index < 9 ? "0" : "") + std::to_string(index + 1));
    camera.boardType = item.value("boardType", camera.boardType);
    camera.password = item.value("password", camera.password);
    camera.encrypted = item.value("encrypted", camera.encrypted);
    camera.key = item.value("key", camera.key);
    camera.reachable = item.value("reachable", camera.reachable);
    camera.delayMs = item.value("delayMs", camera.delayMs);
    camera.reuseHandle = item.value("reuseHandle", camera.reuseHandle);
    camera.gateway = item.value("gateway", std::string());
    camera.mask = item.value("mask", camera.mask);
    camera.port1 = item.value("port1", camera.port1);
    camera.port2 = item.value("port2", camera.port2);
    // Adding the index gives cameras different default words, which matters because
    // VzLPRClient_UpdateNetworkParam finds its camera by this pair alone.
    camera.word1 = item.value("word1", static_cast<std::uint32_t>(0x10000 + index));
    camera.word2 =
        item.value("word2", static_cast<std::uint32_t>(0x5A000000u + static_cast<unsigned>(index)));
    camera.videoWidth = videoSetting(item, "videoWidth", camera.videoWidth, 16, 7680);
    camera.videoHeight = videoSetting(item, "videoHeight", camera.videoHeight, 16, 4320);
    camera.videoFps = videoSetting(item, "videoFps", camera.videoFps, 1, 60);
    return camera;
}

} // namespace

std::optional<SiteFile> parseSiteFile(std::string_view json, const std::filesystem::path& relativeTo,
                                      std::string& error) {
    SiteFile site;
    try {
        const auto root = nlohmann::json::parse(json);
        if (root.contains("cameras")) {
            int index = 0;
            for (const auto& item : root.at("cameras")) {
                site.cameras.push_back(cameraFromJson(item, index++));
            }
        }
        if (root.contains("refusedCalls")) {
            site.refusedCalls = root.at("refusedCalls").get<std::vector<std::string>>();
        }
        // An empty name leaves the path empty, which means no log; joined to relativeTo it would
        // name the folder itself. An absolute name replaces relativeTo.
        if (root.contains("deliveryLog") && !root.at("deliveryLog").get<std::string>().empty()) {
            site.deliveryLog = relativeTo / root.at("deliveryLog").get<std::string>();
        }
        // A null counts as no port, whereas 0 is kept as a request. The port file is set only
        // together with a port.
        if (root.contains("controlPort") && !root.at("controlPort").is_null()) {
            site.controlPort = root.at("controlPort").get<int>();
            site.portFile = relativeTo / root.value("portFile", std::string("camsim.port"));
        }
    } catch (const std::exception& e) {
        error = std::string("site file is not valid: ") + e.what();
        return std::nullopt;
    }
    return site;
}

} // namespace corvel::camsim
