// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel {

/// Rows on one page of the record, log and monthly-card grids.
inline constexpr long long kPageSize = 500;

/// Rows to skip for page p: page 1 (and anything below it) is the newest page; page p skips
/// the 500·(p−1) newest rows.
long long pageOffset(long long page);

/// The amount as it is stored: rounded to two decimals the way it reads when written with two
/// decimals. Throws StoreError when the amount is not a finite number.
double storedAmount(double amount);

/// A LIKE pattern (with '\' as escape character) that finds text anywhere in a column: the
/// operator's text matches literally, "%" and "_" included.
std::string containsPattern(std::string_view text);

/// A full-text query that finds the text as it stands, wherever it appears: the text as one
/// quoted phrase, its double quotes doubled, so no character of it acts as query syntax.
std::string phraseQuery(std::string_view text);

/// Number of characters in a UTF-8 text (bytes that do not start a character are not counted).
std::size_t characterCount(std::string_view utf8);

} // namespace corvel
