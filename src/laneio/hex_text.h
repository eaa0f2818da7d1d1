// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// Bytes of a lane frame.
using TBytes = std::vector<std::uint8_t>;

/// Size of the serial buffer a lane send is parsed into before it goes to the camera.
inline constexpr std::size_t kSerialBufferSize = 1024;

/// Shown when a hex text does not follow the "00 01 02" form.
inline constexpr std::string_view kHexFormatMessage = "16进制数据输入格式不正确，参考(00 01 02 F1 F3... )";

/// Message for a hex text that holds more bytes than the buffer it is parsed into.
std::string hexTooLongMessage(std::size_t limit);

/// Bytes as hex text: two uppercase digits per byte, one blank between bytes, none at the ends.
std::string toHexText(std::span<const std::uint8_t> bytes);

/// Outcome of parsing hex text; `error` is the operator's message when the text was refused.
struct HexParse {
    std::size_t count = 0;
    std::string error;

    bool ok() const { return error.empty(); }
};

/// Parses hex text ("00 0A ff", a trailing blank allowed) into `buffer`. Every byte group is two
/// hex digits followed by a blank or the end of the text. A text that breaks the form, or holds
/// more bytes than `buffer`, is refused with a message and count 0; nothing is written past the
/// buffer, though it may hold part of the text after a refusal. An empty text gives count 0.
HexParse parseHexText(std::string_view text, std::span<std::uint8_t> buffer);

/// Outcome of parsing hex text into fresh bytes.
struct HexBytes {
    TBytes bytes;
    std::string error;

    bool ok() const { return error.empty(); }
};

/// Same rules as above, with at most `limit` bytes.
HexBytes parseHexText(std::string_view text, std::size_t limit = kSerialBufferSize);

} // namespace corvel
