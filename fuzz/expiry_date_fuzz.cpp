// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the expiry date an operator types into the monthly-card window.

#include "fuzz_check.h"
#include "store/local_time.h"

namespace {

using corvel::fuzz::require;

// Compares the character directly, so a byte above 127 is simply no digit, whatever the locale.
bool digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvel::fuzz::asText(data, size);
    const auto stored = corvel::normaliseDateTime(text);
    const auto expiry = corvel::normaliseExpiry(text);
    require(expiry.has_value() == stored.has_value(), "an expiry is read wherever a date is");
    // Both results are empty or filled together by the check above, so this one test also covers
    // reading expiry below.
    if (!stored) {
        return 0;
    }
    require(expiry->substr(0, 10) == stored->substr(0, 10), "an expiry falls on the day typed");
    // If stored is 2030-05-01 00:00:00, the expiry may be the same or 2030-05-01 23:59:59; offset
    // 11 is where the time begins.
    require(*expiry == *stored || expiry->substr(11) == "23:59:59", "a date alone lasts through its day");
    require(corvel::normaliseExpiry(*expiry) == expiry, "a stored expiry reads back as itself");
    const std::string& value = *stored;
    // The length is settled first, because the loop and the substrings below rely on fixed places.
    require(value.size() == 19, "a stored date-time has the one form YYYY-MM-DD HH:MM:SS");
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Here '0' stands for any digit: place 4 wants '-', place 10 a blank, place 13 ':' and
        // place 5 a digit.
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        require(expected == '0' ? digit(value[i]) : value[i] == expected,
                "every place holds its digit or mark");
    }
    // The loop has proved these places to be digits, so std::stoi cannot throw.
    const int month = std::stoi(value.substr(5, 2));
    const int day = std::stoi(value.substr(8, 2));
    require(month >= 1 && month <= 12 && day >= 1 && day <= 31, "month and day exist");
    require(std::stoi(value.substr(11, 2)) < 24 && std::stoi(value.substr(14, 2)) < 60 &&
                std::stoi(value.substr(17, 2)) < 60,
            "the time of day exists");
    require(corvel::normaliseDateTime(value) == stored, "a stored value reads back as itself");
    return 0;
}
