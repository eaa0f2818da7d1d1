// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvel {

/// Raised when a text cannot be converted between UTF-8 and the system code page.
class CodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The system code page (GBK unless the program settings name another). Inside the program every
/// text is UTF-8; this converts at the few places where bytes matter: frames for the lane boards,
/// byte-length rules, camera library hand-overs and request bodies. Thread-safe: each call opens
/// its own converter.
class CodePage {
public:
    explicit CodePage(std::string name = "GBK");

    const std::string& name() const { return m_name; }

    /// UTF-8 text to bytes in this code page. Throws CodePageError for invalid UTF-8 or a
    /// character the code page cannot hold.
    std::string fromUtf8(std::string_view utf8) const;
    /// Bytes in this code page to UTF-8. Throws CodePageError on an invalid byte sequence.
    std::string toUtf8(std::string_view bytes) const;
    /// Length of the text once converted to this code page (a GBK Chinese character counts 2).
    std::size_t byteLength(std::string_view utf8) const;

private:
    std::string m_name;
};

/// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool isValidUtf8(std::string_view bytes);

} // namespace corvel
