// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/road_replies.h"

#include "cloud/json_reader.h"
#include "cloud/reply.h"
#include "console/road/road_texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace corvel {

namespace rt = road_texts;

namespace {

// Turns the cloud's replies into plain outcome structs and touches no view, window or timer; the
// caller applies what they say. readFeeReply handles the fee query, decidePassage the answer to a
// reported passage, and replySaysNoEntry tells whether such an answer lacks an entry.
// decidePassage chooses several of its branches by searching the raw reply text for a name, at any
// depth and also inside longer words, and then reads the value from its fixed path. Amounts and
// parking times pass through the small helpers, so that labels, lane display and pop-ups word them
// alike.
bool contains(std::string_view text, std::string_view name) {
    return text.find(name) != std::string_view::npos;
}

// Gives the fewest digits that read back as the same double, whatever the locale: 12.0 becomes
// "12" and 12.5 stays "12.5". The buffer is ample for any double in this form.
std::string shortestNumber(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

/// Hours and minutes of a parking time in minutes.
struct Stay {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
};

// 135 minutes give 2 hours and 15 minutes. Division truncates toward zero, so -70 gives -1 and
// -10, both parts keeping the sign.
Stay stayOf(std::int64_t minutes) {
    // Integer part of min / 60 and the rest, as the cloud's minutes may be negative on a bad reply.
    const std::int64_t hours = minutes / 60;
    return {hours, minutes - 60 * hours};
}

// Ends with the bare number of minutes; the caller appends the unit along with whatever follows
// it.
std::string stayText(const Stay& stay) {
    return std::to_string(stay.hours) + rt::kHours + std::to_string(stay.minutes);
}

std::vector<std::string> boardLines(std::string first) {
    return {std::move(first), rt::kSelfParking, rt::kOneCarOneBar, rt::kSlowDown};
}

/// The client mode label read as an integer; nothing when it is not one.
std::optional<std::int64_t> clientModeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a minus sign but no plus sign, so a plus is skipped by hand.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto result = std::from_chars(begin, end, value);
    if (begin == end || result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Keeps four decimals, so 2.34567 becomes 2.3457. Infinities, NaN and amounts beyond 1e14 become 0
// instead of reaching a label or record.
double roundMoney(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 1e14) {
        return 0;
    }
    return std::round(value * 10000.0) / 10000.0;
}

// Rounding first removes binary noise: 0.1 + 0.2 prints as "0.3", not "0.30000000000000004".
std::string formatMoney(double value) {
    return shortestNumber(roundMoney(value));
}

// Builds the label in steps: the charge or the no-fee text, then the kind of car, then the
// work-order mark. An early return leaves the later parts out.
FeeOutcome readFeeReply(std::string_view reply, const FeeQueryEvent& event, const CodePage& codePage) {
    FeeOutcome out;
    std::optional<nlohmann::json> root;
    if (isEnvelopeReply(reply)) {
        root = parseReply(reply, codePage);
    }
    const std::string dataText = root ? textAt(*root, "data") : std::string();
    // A data text of five bytes or fewer is taken as holding no fee.
    if (!root || dataText.size() <= 5) {
        out.feeLabel = rt::kNoFee;
        return out;
    }
    // Points into root, which has to stay alive while the three readers below are used.
    const nlohmann::json* data = memberAt(*root, "data");
    auto text = [&](const char* name) { return readText(data ? memberByName(*data, name) : nullptr); };
    auto integer = [&](const char* name) { return readInt(data ? memberByName(*data, name) : nullptr); };
    auto number = [&](const char* name) { return readDouble(data ? memberByName(*data, name) : nullptr); };

    const std::string hour = text("hour");
    const std::int64_t opType = integer("op_type");
    // A filled hour marks a reply with a charge. Without it the label says there is no fee, but
    // the kind of car and the work order are still examined.
    if (!hour.empty()) {
        out.feeLabel = hour + rt::kFeeCharge + text("fee") + rt::kYuan;
        out.allamount = text("allamount");
        // Without a discount this is an empty text, not an absent one, so the caller clears the
        // discount of an earlier car.
        out.discountText =
            number("discount") > 0 ? rt::kDiscount + text("discount") + rt::kYuan : std::string();
        if (opType != 2) {
            // Set before the client mode is checked, so the exit is followed even when the mode
            // turns out to be no number.
            out.follow = FollowedExit{event.lane, event.plate, text("inoutid"), 1};
            const auto mode = clientModeNumber(event.clientMode);
            if (!mode) {
                out.error = "'" + event.clientMode + "' is not a valid integer value";
                return out;
            }
            out.startOrderTime = *mode == 2;
        }
    } else {
        out.feeLabel = rt::kNoFee;
    }

    // Other numbers, 2 among them, add nothing to the label.
    switch (integer("carType")) {
    case 0:
        out.feeLabel += " |临时车";
        break;
    case 1:
        out.feeLabel += " |月租车";
        break;
    case 3:
        out.feeLabel += " |会员车";
        break;
    case 4:
        out.feeLabel += " |免费车";
        break;
    case 5:
        out.feeLabel += " |业主临时车";
        break;
    case 6:
        out.feeLabel += " |访客车";
        break;
    default:
        break;
    }

    const double fee = number("fee");
    // Also reached when hour is empty. A work order that costs something is followed, with 2 as
    // its last value where an ordinary exit has 1; one that costs nothing asks for the pop-up
    // instead.
    if (opType == 2) {
        out.feeLabel += rt::kWorkOrder;
        if (fee > 0) {
            out.follow = FollowedExit{event.lane, event.plate, text("inoutid"), 2};
            out.startOrderTime = true;
        } else {
            out.hallPopup = HallPopupRequest{text("deviceSn"), text("amount"), text("plate"),
                                             text("inTime"),   text("hour"),   text("inoutid")};
        }
    }
    out.fee = roundMoney(fee);
    return out;
}

// Needs code 0 and one of two signs: the no-entry wording in the message, or lane_type 201
// together with an empty inoutid.
bool replySaysNoEntry(std::string_view reply, const CodePage& codePage) {
    const auto root = parseReply(reply, codePage);
    if (!root || intAt(*root, "code") != 0) {
        return false;
    }
    if (textAt(*root, "message").find(rt::kNoEntry) != std::string::npos) {
        return true;
    }
    return intAt(*root, "data.screen.lane_type") == 201 && textAt(*root, "data.screen.inoutid").empty();
}

// Works from the general to the particular: the reply code, the kind of car, an open barrier, and
// finally an exit that has to wait for payment. Each stage may return, leaving the later fields at
// their defaults.
PassageDecision decidePassage(std::string_view reply, const PassageEvent& event, const CodePage& codePage) {
    PassageDecision out;
    const auto root = parseReply(reply, codePage);
    if (!root) {
        // Starts like an envelope but is not JSON: nothing in it can be acted on.
        return out;
    }
    const std::int64_t code = intAt(*root, "code");
    // Codes 100 and 500 yield a status text; any other non-zero code returns without one.
    if (code == 100) {
        out.status = rt::kTooFast;
    } else if (code == 500) {
        out.status = textAt(*root, "message");
    }
    if (code != 0) {
        return out;
    }

    std::string status;
    if (contains(reply, "lane_type")) {
        const std::int64_t laneType = intAt(*root, "data.screen.lane_type");
        if (laneType == 201) {
            status += rt::kNoEntryOrFree;
        } else if (laneType == 200) {
            status += rt::kPaid;
        }
    }
    std::string kind;
    if (contains(reply, "month_car")) {
        switch (intAt(*root, "data.screen.month_car")) {
        case 1:
            kind = rt::kMonthCar;
            // The remaining days are added only when positive.
            if (intAt(*root, "data.screen.remain_month") > 0) {
                kind += rt::kRemain + textAt(*root, "data.screen.remain_month") + rt::kDays;
            }
            break;
        case 3:
            kind = rt::kMemberCar;
            break;
        case 4:
            kind = rt::kFreeCar;
            break;
        case 5:
            kind = rt::kOwnerTempCar;
            break;
        default:
            break;
        }
    }
    // Covers a reply without month_car as well as an unlisted number, so the texts below always
    // have a kind to name.
    if (kind.empty()) {
        kind = rt::kTempCar;
    }
    if (event.exitDirection) {
        // The fee queried earlier; the cloud's own amount replaces it further down if the exit
        // must pay and the reply mentions min.
        out.paidadmount = formatMoney(event.fee);
    }
    status = kind + status;
    out.kind = kind;

    const bool hasMin = contains(reply, "min");
    Stay stay;
    // Only a JSON boolean true opens the barrier. A text "true" or a number 1 is treated like a
    // closed one.
    if (memberAt(*root, "data.open") != nullptr && memberAt(*root, "data.open")->is_boolean() &&
        memberAt(*root, "data.open")->get<bool>()) {
        out.openBarrier = true;
        std::string first = event.plate + kind + (event.exitLane ? rt::kGoodbye : rt::kWelcome);
        out.display = LaneMessage{boardLines(first), first};
        if (hasMin) {
            stay = stayOf(intAt(*root, "data.screen.min"));
            // Replaces the status built so far, including its lane_type part. With min at 135 it
            // states a stay of 2 hours and 15 minutes.
            status = event.plate + kind + rt::kParked + stayText(stay) + rt::kMinutesFree;
        }
        out.pubfee = status;
        out.status = status;
        return out;
    }

    // An entry, or a reply without data, ends here with its status; display, payment follow-up and
    // pop-up are for exits.
    if (!event.exitLane || textAt(*root, "data").empty()) {
        out.status = status;
        return out;
    }
    const bool hasAmount = contains(reply, "amount");
    const std::string amount = shortestNumber(doubleAt(*root, "data.screen.amount"));
    if (hasAmount) {
        stay = stayOf(intAt(*root, "data.screen.min"));
        status += std::string(",") + rt::kParked + stayText(stay) + rt::kMinutesPay + amount + rt::kYuan;
        std::string first =
            event.plate + kind + "," + rt::kParked + stayText(stay) + rt::kMinutesPlease + amount + rt::kYuan;
        out.display = LaneMessage{boardLines(first), first};
    } else {
        status += rt::kNoCharge;
        out.display = LaneMessage{boardLines(rt::kGoodbyeAlone), rt::kGoodbyeAlone};
    }
    // Overwrites the status composed above. When the reply names no amount the text says 0.
    if (hasMin) {
        stay = stayOf(intAt(*root, "data.screen.min"));
        status = event.plate + kind + rt::kParked + stayText(stay) + rt::kMinutesPay +
                 (hasAmount ? amount : "0") + rt::kYuan;
        out.pubfee = status;
        out.paidadmount = textAt(*root, "data.screen.amount");
    }
    const std::string inoutid =
        contains(reply, "inoutid") ? textAt(*root, "data.screen.inoutid") : std::string();
    // The last value is 0 here, where readFeeReply uses 1 and 2.
    out.follow = FollowedExit{event.lane, event.plate, inoutid, 0};
    // With three or more lanes listed the exit gets a pop-up; with one or two, the timer starts
    // instead. If neither min nor amount occurred, the pop-up's stay is zero hours and zero
    // minutes.
    if (event.laneListSize >= 3) {
        out.popup = GatePopupRequest{event.sn,
                                     textAt(*root, "data.screen.amount"),
                                     event.plate,
                                     textAt(*root, "data.screen.inTime"),
                                     stayText(stay) + "分钟",
                                     inoutid,
                                     event.lane};
    } else {
        out.startInoutTimer = true;
    }
    out.status = status;
    return out;
}

} // namespace corvel
