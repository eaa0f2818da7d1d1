// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/lane_text.h"

#include <algorithm>

namespace corvel {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// Length of the UTF-8 sequence that starts at `at`, or 0 when it is not a valid one.
std::size_t utf8CharLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t len = 1;
    if (lead >= 0xF0) {
        len = 4;
    } else if (lead >= 0xE0) {
        len = 3;
    } else if (lead >= 0xC0) {
        len = 2;
    }
    if (at + len > text.size() || !isValidUtf8(text.substr(at, len))) {
        return 0;
    }
    return len;
}

/// Character by character: the slow road, taken only for texts that are too long or hold
/// characters the code page lacks.
std::string encodeByCharacter(const CodePage& codePage, std::string_view utf8, std::size_t maxBytes) {
    std::string out;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t len = utf8CharLength(utf8, at);
        std::string encoded;
        if (len == 0) {
            encoded = "?";
        } else if (len == 1) {
            encoded = utf8.substr(at, 1);
        } else {
            try {
                encoded = codePage.fromUtf8(utf8.substr(at, len));
            } catch (const CodePageError&) {
                encoded = "?";
            }
        }
        if (out.size() + encoded.size() > maxBytes) {
            break;
        }
        out += encoded;
        at += len == 0 ? 1 : len;
    }
    return out;
}

} // namespace

std::string encodeLaneText(const CodePage& codePage, std::string_view utf8, std::size_t maxBytes) {
    // Every ANSI code page keeps ASCII as it is, so plates and numbers skip the converter.
    if (isAscii(utf8)) {
        return std::string(utf8.substr(0, std::min(utf8.size(), maxBytes)));
    }
    try {
        std::string encoded = codePage.fromUtf8(utf8);
        if (encoded.size() <= maxBytes) {
            return encoded;
        }
    } catch (const CodePageError&) {
        // Falls through to the character road, which marks what cannot be converted.
    }
    return encodeByCharacter(codePage, utf8, maxBytes);
}

std::optional<std::string> decodeLaneText(const CodePage& codePage, std::string_view bytes) {
    if (isAscii(bytes)) {
        return std::string(bytes);
    }
    try {
        return codePage.toUtf8(bytes);
    } catch (const CodePageError&) {
        return std::nullopt;
    }
}

} // namespace corvel
