// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/lane_handover.h"

#include <ctime>
#include <optional>

namespace corvel {
namespace {

/// A character of the code pages a lane meets takes at most four bytes (GB18030).
constexpr std::size_t kLongestCharacter = 4;

std::optional<std::string> decoded(std::string_view bytes, const CodePage& codePage) {
    try {
        return codePage.toUtf8(bytes);
    } catch (const CodePageError&) {
        return std::nullopt;
    }
}

} // namespace

std::string lanePlateText(std::string_view bytes, const CodePage& codePage) {
    bytes = bytes.substr(0, bytes.find('\0'));
    const std::string_view whole = bytes.substr(0, kLanePlateBytes);
    // Cutting at kLanePlateBytes may leave the first byte(s) of a character at the end: the
    // longest prefix that reads as whole characters is the plate.
    for (std::size_t drop = 0; drop < kLongestCharacter && drop <= whole.size(); ++drop) {
        if (auto text = decoded(whole.substr(0, whole.size() - drop), codePage)) {
            return *text;
        }
    }
    std::string text;
    for (const char c : whole) {
        text += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    }
    return text;
}

std::string handoverTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

LaneHandover makeLaneHandover(int lane, std::string_view plateBytes, std::int32_t colour,
                              std::string picturePath, const CodePage& codePage,
                              std::chrono::system_clock::time_point time) {
    return {lane, lanePlateText(plateBytes, codePage), colour, std::move(picturePath), handoverTime(time)};
}

} // namespace corvel
