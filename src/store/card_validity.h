// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace corvel {

/// What a local monthly card's expiry says of a car at the barrier.
enum class CardStanding {
    Valid,    ///< the expiry has not passed
    Expired,  ///< the expiry has passed
    NotADate, ///< the expiry column holds no date, so the card proves nothing
};

/// The one rule both consoles apply to a card's stored expiry at local time `now`
/// ("YYYY-MM-DD HH:MM:SS"): a card holds up to and including its expiry, a date alone through
/// 23:59:59 of that day. A text that is not a date is refused rather than trusted.
CardStanding cardStanding(std::string_view expiry, std::string_view now);

/// What the attendant is told of a card refused for an expiry that is no date.
std::string expiryNotADateNotice(const std::string& plate, const std::string& expiry);

} // namespace corvel
