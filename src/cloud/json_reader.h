// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/code_page.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

/// Deeper than any reply or file the program reads: arrays and objects nested more than this are
/// refused, so that no reader of a value can run out of stack on one.
inline constexpr int kMaxJsonDepth = 64;

/// Parses a cloud reply. Bytes that are valid UTF-8 are read as UTF-8, anything else is first
/// converted from the system code page. Returns nothing for an empty text, a text that is not
/// JSON, bytes the code page cannot decode, or arrays and objects nested deeper than kMaxJsonDepth.
std::optional<nlohmann::json> parseReply(std::string_view reply, const CodePage& codePage);

/// The member called exactly `name` of an object (dots are part of the name); nullptr when the
/// value is not an object or has no such member.
const nlohmann::json* memberByName(const nlohmann::json& object, std::string_view name);

/// The value at a dotted path such as "data.id" or "data.0.ip" (a digit segment indexes an
/// array); the empty path is the root. nullptr when any step is missing.
const nlohmann::json* memberAt(const nlohmann::json& root, std::string_view dottedPath);

/// A value as text: "" when missing or null; texts as they are; numbers as their decimal text
/// (12 -> "12", 1.5 -> "1.5"); booleans "true"/"false"; objects and arrays as compact JSON, or ""
/// when they nest deeper than kMaxJsonDepth (only a value built in memory can).
std::string readText(const nlohmann::json* value);

/// A value as a 64-bit integer: 0 when missing or null. Floating values are truncated toward
/// zero (saturating at the int64 limits); texts count only when the whole text is an optional
/// sign and decimal digits that fit ("12" -> 12, "12.5", " 12" or "abc" -> 0); true is 1.
std::int64_t readInt(const nlohmann::json* value);

/// A value as a double: 0 when missing or null; a text counts only when the whole text is a
/// decimal number ("12.50" -> 12.5, "abc" -> 0); true is 1.
double readDouble(const nlohmann::json* value);

inline std::string textAt(const nlohmann::json& root, std::string_view dottedPath) {
    return readText(memberAt(root, dottedPath));
}
inline std::int64_t intAt(const nlohmann::json& root, std::string_view dottedPath) {
    return readInt(memberAt(root, dottedPath));
}
inline double doubleAt(const nlohmann::json& root, std::string_view dottedPath) {
    return readDouble(memberAt(root, dottedPath));
}

} // namespace corvel
