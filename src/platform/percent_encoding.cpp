// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/percent_encoding.h"

namespace corvel {

// Works byte by byte, so a character of several UTF-8 bytes gives several escapes: "é" (C3 A9)
// becomes "%C3%A9". A "%" is escaped too, as "%25", so encoding a value twice changes it again.
std::string percentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        // Unsigned, because a negative char shifted right would index before the start of kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace corvel
