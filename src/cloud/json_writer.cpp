// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace corvel {
namespace {

using Json = nlohmann::json;

// Turns data into JSON request text in two ways. writeJsonBody walks a parsed value recursively
// through writeValue, which sorts object members and passes strings to writeString, where bytes
// are decoded to code points before they are escaped. AssembledJson appends members to one growing
// string in call order and escapes values byte by byte through escapeJsonText, so a slash or a
// non-ASCII byte passes unchanged there. Both forms use appendControlEscape for characters below
// 32.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

/// Short escapes shared by both forms; false when the character needs none.
bool appendControlEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '\b':
        out += "\\b";
        return true;
    case '\t':
        out += "\\t";
        return true;
    case '\n':
        out += "\\n";
        return true;
    case '\f':
        out += "\\f";
        return true;
    case '\r':
        out += "\\r";
        return true;
    default:
        if (c < 0x20) {
            appendUnicodeEscape(out, c);
            return true;
        }
        return false;
    }
}

/// Decodes one code point at `pos` and moves past it; malformed input gives U+FFFD and skips
/// one byte, so no input byte is ever dropped silently.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        // The smallest code point that needs this many bytes. The check after the loop uses it to
        // refuse overlong forms: C0 80 decodes to 0, which is below 0x80.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // Must come before the loop, which would otherwise read past the end of the view when a
    // sequence is cut short.
    if (pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[pos + k]);
        if ((c & 0xC0) != 0x80) {
            // Moves on by one byte, not by k, so the byte that broke the sequence is decoded again
            // on its own: E4 41 42 gives U+FFFD, then A and B.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Surrogates are not characters in UTF-8. ED A0 80 would decode to 0xD800, so it is refused
    // here, and its three bytes give three U+FFFD in turn.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

// Encodes what nextCodePoint decoded, so valid text returns to the same bytes, and a malformed
// byte, by then U+FFFD, comes out as EF BF BD.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Makes the sort key for member names. UTF-8 byte order would differ: U+1F600 starts with the unit
// D83D and sorts before U+FF01, although its first byte F0 is greater than EF.
std::u16string toUtf16(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = nextCodePoint(text, pos);
        if (cp >= 0x10000) {
            // For U+1F600 the offset is 0xF600. Its upper bits, 0x3D, give D83D and its lower ten
            // bits, 0x200, give DE00.
            cp -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (cp >> 10));
            units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    return units;
}

void writeString(std::string& out, std::string_view text, NonAscii nonAscii) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = nextCodePoint(text, pos);
        if (cp < 0x80) {
            const auto c = static_cast<unsigned char>(cp);
            // The slash is escaped here but not in escapeJsonText, so a/b is written as a\/b.
            if (c == '"' || c == '\\' || c == '/') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (!appendControlEscape(out, c)) {
                out += static_cast<char>(c);
            }
        } else if (nonAscii == NonAscii::Keep) {
            appendUtf8(out, cp);
        } else if (cp >= 0x10000) {
            const char32_t offset = cp - 0x10000;
            appendUnicodeEscape(out, 0xD800 + (offset >> 10));
            appendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF));
        } else {
            appendUnicodeEscape(out, cp);
        }
    }
    out += '"';
}

void writeDouble(std::string& out, double value) {
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale: 0.1 gives 0.1 and 2.0 gives 2.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc{} ? end : buffer);
}

void writeValue(std::string& out, const Json& value, NonAscii nonAscii) {
    switch (value.type()) {
    case Json::value_t::object: {
        std::vector<std::pair<std::u16string, Json::const_iterator>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Each name is converted once, not at every comparison. The iterator gives access to
            // the member without copying its value.
            members.emplace_back(toUtf16(it.key()), it);
        }
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        bool first = true;
        for (const auto& [units, it] : members) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeString(out, it.key(), nonAscii);
            out += ':';
            writeValue(out, it.value(), nonAscii);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeValue(out, element, nonAscii);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        writeString(out, value.get_ref<const std::string&>(), nonAscii);
        break;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // Kept apart from the signed case because values above the int64 maximum would turn negative
    // there.
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        writeDouble(out, value.get<double>());
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    // Takes null as well as the library's binary and discarded types.
    default:
        out += "null";
        break;
    }
}

} // namespace

// Working by bytes is sound for UTF-8, where every byte of a multi-byte character is 0x80 or
// above. In a code page such as GBK a second byte can equal the backslash, so escape first and
// convert afterwards.
std::string escapeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (!appendControlEscape(out, c)) {
            out += ch;
        }
    }
    return out;
}

AssembledJson& AssembledJson::text(std::string_view name, std::string_view value) {
    appendName(name);
    m_members += '"';
    m_members += escapeJsonText(value);
    m_members += '"';
    return *this;
}

AssembledJson& AssembledJson::number(std::string_view name, std::int64_t value) {
    appendName(name);
    m_members += std::to_string(value);
    return *this;
}

// Adds the braces to a copy, so more members can be added after a call.
std::string AssembledJson::str() const {
    return "{" + m_members + "}";
}

// An empty m_members marks the first member, which takes no comma. Names are not compared, so
// adding one twice writes it twice.
void AssembledJson::appendName(std::string_view name) {
    if (!m_members.empty()) {
        m_members += ',';
    }
    m_members += '"';
    m_members += name;
    m_members += "\":";
}

std::string writeJsonBody(const Json& value, NonAscii nonAscii) {
    std::string out;
    writeValue(out, value, nonAscii);
    return out;
}

} // namespace corvel
