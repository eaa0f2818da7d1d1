// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/card_validity.h"

#include "store/local_time.h"

namespace corvel {

CardStanding cardStanding(std::string_view expiry, std::string_view now) {
    const std::optional<std::string> until = normaliseExpiry(expiry);
    if (!until) {
        return CardStanding::NotADate;
    }
    // Both texts are "YYYY-MM-DD HH:MM:SS", which order as the moments they name.
    return *until >= now ? CardStanding::Valid : CardStanding::Expired;
}

std::string expiryNotADateNotice(const std::string& plate, const std::string& expiry) {
    return "月卡过期时间不是有效的日期，不开闸: " + plate + " " + expiry + "，请在月卡管理中改正";
}

} // namespace corvel
