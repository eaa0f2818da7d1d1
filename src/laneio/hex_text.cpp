// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/hex_text.h"

#include "platform/hex_digit.h"

#include <algorithm>

namespace corvel {
namespace {

HexParse refuse(std::string message) {
    return HexParse{0, std::move(message)};
}

} // namespace

std::string hexTooLongMessage(std::size_t limit) {
    return "16进制数据超过" + std::to_string(limit) + "字节，未发送";
}

std::string toHexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (bytes.empty()) {
        return text;
    }
    text.resize(bytes.size() * 3 - 1, ' ');
    char* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[3 * i] = kDigits[bytes[i] >> 4];
        out[3 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

HexParse parseHexText(std::string_view text, std::span<std::uint8_t> buffer) {
    const std::size_t groups = (text.size() + 1) / 3;
    // A text of 3g + 1 characters leaves one character after the last group; a lone digit there is
    // half a byte the operator meant to send, so it is refused rather than silently dropped.
    if (text.size() % 3 == 1 && text.back() != ' ') {
        return refuse(std::string(kHexFormatMessage));
    }
    if (groups > buffer.size()) {
        return refuse(hexTooLongMessage(buffer.size()));
    }
    for (std::size_t i = 0; i < groups; ++i) {
        const std::size_t at = 3 * i;
        if (at + 2 < text.size() && text[at + 2] != ' ') {
            return refuse(std::string(kHexFormatMessage));
        }
        const int high = hexDigitValue(text[at]);
        const int low = hexDigitValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return refuse(std::string(kHexFormatMessage));
        }
        buffer[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return HexParse{groups, {}};
}

HexBytes parseHexText(std::string_view text, std::size_t limit) {
    HexBytes result;
    // Sized to what the text holds (never beyond the limit), so a large limit costs nothing and an
    // over-long text meets the length check of the buffer version.
    result.bytes.resize(std::min((text.size() + 1) / 3, limit));
    const HexParse parsed = parseHexText(text, std::span<std::uint8_t>(result.bytes));
    if (!parsed.ok()) {
        result.error = parsed.error;
        result.bytes.clear();
    }
    return result;
}

} // namespace corvel
