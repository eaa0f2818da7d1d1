// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/percent_encoding.h"

#include <string>
#include <string_view>

namespace corvel {

/// The text as a list of lines saved to a file: every line end (CR LF, LF or a lone CR) becomes
/// CR LF and an unended last line gets one. An empty text stays empty.
std::string asCrLfLines(std::string_view text);

/// The text without leading and trailing blanks, tabs and line ends.
std::string trimmed(const std::string& text);

} // namespace corvel
