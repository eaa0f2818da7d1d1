// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/sim_state.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace corvel::cloudsim {

// Holds the rules of the simulated car parks: finding lanes, cards and stays, pricing a stay, and
// resolving tokens. A token leads to an account and from there to its car park; a plate leads
// through its card to a car kind, which feeCents combines with the minutes stayed. Lookups return
// nullptr when nothing matches. Their pointers refer into the state's own containers, so adding to
// a vector such as passages can invalidate them.
const Lane* ParkingLot::laneBySn(const std::string& sn) const {
    auto it = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.sn == sn; });
    return it == lanes.end() ? nullptr : &*it;
}

const Lane* ParkingLot::laneById(const std::string& laneId) const {
    auto it = std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.laneId == laneId; });
    return it == lanes.end() ? nullptr : &*it;
}

const MonthCard* ParkingLot::cardFor(const std::string& plate) const {
    for (const auto& card : cards) {
        // The first card listing the plate wins, so a plate on two cards follows the earlier one.
        if (std::find(card.plates.begin(), card.plates.end(), plate) != card.plates.end()) {
            return &card;
        }
    }
    return nullptr;
}

Passage* ParkingLot::openPassage(const std::string& plate) {
    // A returning car has several stays, so the search runs from the newest back and skips those
    // that have ended.
    for (auto it = passages.rbegin(); it != passages.rend(); ++it) {
        if (it->plate == plate && it->state != PassageState::Left) {
            return &*it;
        }
    }
    return nullptr;
}

Passage* ParkingLot::passageById(const std::string& inoutid) {
    for (auto it = passages.rbegin(); it != passages.rend(); ++it) {
        if (it->id == inoutid) {
            return &*it;
        }
    }
    return nullptr;
}

Passage* ParkingLot::lastPassage(const std::string& plate) {
    for (auto it = passages.rbegin(); it != passages.rend(); ++it) {
        if (it->plate == plate) {
            return &*it;
        }
    }
    return nullptr;
}

CarKind ParkingLot::classify(const std::string& plate, TimePoint now) const {
    CarKind kind;
    const MonthCard* card = cardFor(plate);
    if (card == nullptr) {
        return kind;
    }
    auto days = daysLeft(card->expire, now);
    // Zero days is the card's last day and still valid; only a negative count means expired.
    if (!days || *days < 0) {
        return kind; // an expired card pays like any visitor off the street
    }
    kind.card = card;
    kind.remainDays = *days;
    switch (card->payType) {
    case kCardMonthly:
    case kCardFamily:
        kind.carType = kCarMonthly;
        break;
    case kCardVip:
    case kCardStoredValue:
        kind.carType = kCarMember;
        break;
    case kCardFree:
        kind.carType = kCarFree;
        break;
    case kCardOwnerTemp:
        kind.carType = kCarOwnerTemp;
        break;
    case kCardVisitor:
        kind.carType = kCarVisitor;
        break;
    default:
        kind.carType = kCarTemporary;
        // An unknown payType is handled as if there were no card, though remainDays keeps its
        // value.
        kind.card = nullptr;
    }
    return kind;
}

std::int64_t ParkingLot::feeCents(std::int64_t minutes, int carType) const {
    if (carType == kCarMonthly || carType == kCarMember || carType == kCarFree) {
        return 0;
    }
    // The free minutes are a threshold, not a deduction: with the default tariff 15 minutes cost
    // nothing, while 16 are billed in full as one started hour, 500 cents.
    if (minutes <= tariff.freeMinutes) {
        return 0;
    }
    auto hoursCharge = [&](std::int64_t mins) { return (mins + 59) / 60 * tariff.centsPerHour; };
    std::int64_t cents = 0;
    if (tariff.dailyCapCents > 0) {
        std::int64_t days = minutes / 1440;
        // The cap applies per 24 hours of the stay, not per calendar day. With the defaults, 1500
        // minutes are one day at 4000 plus 60 minutes at 500, so 4500 cents.
        cents = days * tariff.dailyCapCents + std::min(hoursCharge(minutes % 1440), tariff.dailyCapCents);
    } else {
        cents = hoursCharge(minutes);
    }
    if (carType == kCarOwnerTemp) {
        // Multiplying before dividing keeps the percentage from being lost in integer division:
        // 500 cents at 50 percent off is 25000 / 100 = 250.
        cents = cents * (100 - tariff.ownerTempDiscountPercent) / 100;
    }
    return cents;
}

std::string SimState::newToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        token += kHex[random() & 15];
    }
    return token;
}

const Account* SimState::accountForToken(const std::string& token) const {
    auto t = tokens.find(token);
    // An empty token is refused even if the map were to hold an empty key.
    if (token.empty() || t == tokens.end()) {
        return nullptr;
    }
    auto a = accounts.find(t->second);
    return a == accounts.end() ? nullptr : &a->second;
}

ParkingLot* SimState::lotForToken(const std::string& token) {
    const Account* account = accountForToken(token);
    return account == nullptr ? nullptr : lot(account->parkinglotId);
}

ParkingLot* SimState::lot(const std::string& id) {
    auto it = lots.find(id);
    return it == lots.end() ? nullptr : &it->second;
}

std::string formatTime(TimePoint time) {
    std::time_t t = Clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::int64_t minutesBetween(TimePoint from, TimePoint to) {
    // Started minutes are cut, so 119 seconds count as 1.
    auto minutes = std::chrono::duration_cast<std::chrono::minutes>(to - from).count();
    return std::max<std::int64_t>(0, minutes);
}

std::string durationText(std::int64_t minutes) {
    return std::to_string(minutes / 60) + "小时" + std::to_string(minutes % 60) + "分";
}

std::string carTypeName(int carType) {
    switch (carType) {
    case kCarMonthly:
        return "月租车";
    case kCarMember:
        return "会员车";
    case kCarFree:
        return "免费车";
    case kCarOwnerTemp:
        return "业主临时车";
    case kCarVisitor:
        return "访客车";
    default:
        return "临时车";
    }
}

std::optional<int> daysLeft(const std::string& expire, TimePoint now) {
    int year = 0;
    int month = 0;
    int day = 0;
    char tail = 0;
    // The trailing %c catches extra text: anything after the day makes the count 4 and the date is
    // refused.
    if (std::sscanf(expire.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || month < 1 ||
        month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    std::tm end{};
    end.tm_year = year - 1900;
    end.tm_mon = month - 1;
    // mktime carries an overflowing day into the next month, so day 32 needs no special case.
    end.tm_mday = day + 1; // valid through the whole expiry day
    end.tm_isdst = -1;
    std::time_t endTime = std::mktime(&end);
    auto seconds = endTime - Clock::to_time_t(now);
    if (seconds <= 0) {
        return -1;
    }
    // Only whole days count: at noon on the expiry day 43200 seconds remain, which gives 0.
    return static_cast<int>(seconds / 86400);
}

} // namespace corvel::cloudsim
