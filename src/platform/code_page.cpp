// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/code_page.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace corvel {
namespace {

// Converts text between UTF-8 and a named code page through iconv. Both directions go through
// convert, which opens and closes a converter per call; fromUtf8 first checks its input with
// isValidUtf8. byteLength does the whole conversion and so throws on the same texts as fromUtf8.
// Empty input returns before the code page name is looked at.
std::string convert(std::string_view input, const std::string& to, const std::string& from) {
    if (input.empty()) {
        return {};
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw CodePageError("no converter from " + from + " to " + to + ": " + std::strerror(errno));
    }
    // Four output bytes per input byte plus 16, so 3 bytes get room for 28; the buffer never
    // grows, and running out of it ends in the error below.
    std::string out(input.size() * 4 + 16, '\0');
    // iconv's interface takes non-const input; it does not write through it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // Saved at once, because iconv_close may overwrite errno.
    int err = errno;
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        // inLeft counts the bytes not yet consumed: 10 bytes with 4 left report byte 6.
        throw CodePageError("cannot convert text from " + from + " to " + to + " at byte " +
                            std::to_string(input.size() - inLeft) + ": " + std::strerror(err));
    }
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

CodePage::CodePage(std::string name) : m_name(std::move(name)) {}

std::string CodePage::fromUtf8(std::string_view utf8) const {
    if (!isValidUtf8(utf8)) {
        throw CodePageError("text is not valid UTF-8");
    }
    return convert(utf8, m_name, "UTF-8");
}

std::string CodePage::toUtf8(std::string_view bytes) const {
    return convert(bytes, "UTF-8", m_name);
}

std::size_t CodePage::byteLength(std::string_view utf8) const {
    return fromUtf8(utf8).size();
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to bytes[i + len - 1].
        if (i + len > n) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E4 B8 AD gives 0x4, 0x138, then 0x4E2D.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // A value that fits a shorter form is refused: C0 80 decodes to 0, below 0x80.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

} // namespace corvel
