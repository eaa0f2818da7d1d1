// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/code_page.h"

#include <string>
#include <string_view>

namespace corvel {

/// Text in the system code page to the same characters in UTF-8. An empty text gives an empty
/// text. Throws CodePageError when the bytes are not valid in the code page.
std::string ToUtf8(std::string_view codePageText, const CodePage& codePage);

/// UTF-8 text to the bytes a request body carries when it goes out in the system code page.
/// Throws CodePageError for invalid UTF-8 or a character the code page cannot hold.
std::string FromUtf8(std::string_view utf8, const CodePage& codePage);

} // namespace corvel
