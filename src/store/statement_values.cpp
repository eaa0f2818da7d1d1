// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/statement_values.h"

#include "store/database.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace corvel {

// Turns numbers and typed text into the forms that statements take: row offsets, two-decimal
// amounts, LIKE patterns and quoted phrases, and counts UTF-8 characters. The functions share no
// state, and each can be used alone.
long long pageOffset(long long page) {
    if (page <= 1) {
        return 0;
    }
    // A page number this far out is past any table; cap it instead of overflowing.
    constexpr long long kLastPage = std::numeric_limits<long long>::max() / kPageSize;
    // Page 3 skips 500 * 2 = 1000 rows.
    return page > kLastPage ? kLastPage * kPageSize : kPageSize * (page - 1);
}

double storedAmount(double amount) {
    if (!std::isfinite(amount)) {
        throw StoreError("金额不是有效的数字");
    }
    // The largest double needs 309 digits before the point, so with sign, point, two decimals and
    // the terminator 314 bytes are enough.
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return std::strtod(text, nullptr);
}

std::string containsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

std::string phraseQuery(std::string_view text) {
    std::string phrase = "\"";
    for (char c : text) {
        if (c == '"') {
            phrase += '"';
        }
        phrase += c;
    }
    phrase += '"';
    return phrase;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        // Continuation bytes have the form 10xxxxxx, so 入场 with its six bytes counts as 2.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace corvel
