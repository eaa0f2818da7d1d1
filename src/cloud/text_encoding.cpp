// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/text_encoding.h"

namespace corvel {

// Forwards both conversions to the given CodePage, so whatever it throws reaches the caller.
std::string ToUtf8(std::string_view codePageText, const CodePage& codePage) {
    return codePage.toUtf8(codePageText);
}

std::string FromUtf8(std::string_view utf8, const CodePage& codePage) {
    return codePage.fromUtf8(utf8);
}

} // namespace corvel
