// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvel {

/// The value of one hexadecimal digit, either case ('7' is 7, 'b' and 'B' are 11), or -1 for any
/// other character. Inline: the lane boards' hex texts and percent escapes go through it a
/// character at a time.
constexpr int hexDigitValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

} // namespace corvel
