// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/code_page.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

/// The most bytes a one-byte count can announce.
inline constexpr std::size_t kMaxCountedBytes = 255;

/// UTF-8 text as the bytes a lane board reads (the system code page), holding at most `maxBytes`
/// bytes: a text that does not fit is cut after its last whole character, never inside one. A
/// character the code page cannot hold, or a byte that is not UTF-8, goes out as "?" so that one
/// odd character never costs the lane its whole message.
std::string encodeLaneText(const CodePage& codePage, std::string_view utf8,
                           std::size_t maxBytes = kMaxCountedBytes);

/// Bytes from a frame back to UTF-8; nullopt when they are not valid in the code page.
std::optional<std::string> decodeLaneText(const CodePage& codePage, std::string_view bytes);

} // namespace corvel
