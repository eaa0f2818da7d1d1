// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvel {

/// Escapes UTF-8 text as the content of a JSON string for an assembled body: a double quote or a
/// backslash gets a backslash before it, control characters (below 32) take their short form or
/// \u00xx so the body stays well-formed; every other byte, non-ASCII included, stays as it is.
std::string escapeJsonText(std::string_view text);

/// Builds an assembled body: a compact JSON object whose members come out in the order they are
/// added. Values are UTF-8; the caller converts the finished body when it goes out in the system
/// code page (FromUtf8). Names are fixed by the caller and are not escaped.
class AssembledJson {
public:
    AssembledJson& text(std::string_view name, std::string_view value);
    AssembledJson& number(std::string_view name, std::int64_t value);
    /// The body, e.g. {"account":"a","password":"b"}; "{}" when nothing was added.
    std::string str() const;

private:
    void appendName(std::string_view name);

    std::string m_members;
};

/// What the written form does with characters above 127.
enum class NonAscii {
    Escape, ///< \u and four lowercase hex digits, UTF-16 surrogate pairs above U+FFFF
    Keep,   ///< the UTF-8 bytes as they are (bodies that are sent without escaping)
};

/// The written form of a body: compact, members of every object in ascending order of their
/// names compared as UTF-16 code units, `"` `\` `/` and \b \t \n \f \r escaped with a backslash,
/// other characters below 32 as \u00xx, characters above 127 as `nonAscii` says. Text that is not
/// valid UTF-8 is written as U+FFFD. Nested objects and arrays are written the same way.
std::string writeJsonBody(const nlohmann::json& value, NonAscii nonAscii = NonAscii::Escape);

} // namespace corvel
