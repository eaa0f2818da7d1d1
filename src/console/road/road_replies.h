// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the console makes of the cloud's fee reply and passage report reply. Pure functions of the
// reply text and the event, so the decisions are tested and fuzzed without a network.

#include "console/payment/followed_exit.h"
#include "platform/code_page.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// A money value as the console shows it: at most four decimals, as many as it needs, no
/// thousands separator (6 -> "6", 6.5 -> "6.5").
std::string formatMoney(double value);

/// Cloud money is held in ten-thousandths.
double roundMoney(double value);

/// The event a fee reply is read for.
struct FeeQueryEvent {
    int lane = 0;
    std::string plate;
    std::string clientMode; ///< the console's hidden label clientmode
};

/// What the fee reply changes.
struct FeeOutcome {
    std::string feeLabel;                    ///< the lane's fee label (also pubfee unless aborted)
    double fee = 0;                          ///< fee amount handed to the report
    std::optional<std::string> allamount;    ///< set when the reply carries an hour text
    std::optional<std::string> discountText; ///< dicount_txt, likewise
    std::optional<FollowedExit> follow;      ///< the followed exit becomes this
    bool startOrderTime = false;
    std::optional<HallPopupRequest> hallPopup; ///< the work-order pop-up query to run
    /// Set when reading stopped on an error: logged as "AError: " + it; pubfee then keeps its text.
    std::string error;
};

/// Reads the fee reply of an exit lane's plate.
FeeOutcome readFeeReply(std::string_view reply, const FeeQueryEvent& event, const CodePage& codePage);

/// The passage a report reply is acted on for.
struct PassageEvent {
    int lane = 0;
    std::string plate;
    std::string sn;
    bool exitDirection = false; ///< the lane's direction label reads "出场"
    bool exitLane = false;      ///< the lane record's action is exactly 1
    double fee = 0;
    std::size_t laneListSize = 0;
};

/// Lines and spoken text for a lane board.
struct LaneMessage {
    std::vector<std::string> lines;
    std::string spoken;
    bool operator==(const LaneMessage&) const = default;
};

/// What acting on a usable report reply does, in the order it is done.
struct PassageDecision {
    std::string status; ///< S: the lane's fee label and the record's other column
    std::string kind;   ///< K
    bool openBarrier = false;
    std::optional<LaneMessage> display;
    std::optional<std::string> pubfee;
    std::optional<std::string> paidadmount;
    std::optional<FollowedExit> follow;
    std::optional<GatePopupRequest> popup; ///< set with follow: the pop-up's data (3 lanes or more)
    bool startInoutTimer = false;          ///< set with follow when the lane list has fewer than 3
};

/// The report reply of an exit says the cloud has no entry of the plate: its message reads
/// "无入场记录", or it answers lane type 201 without any passage id. False for anything unreadable.
bool replySaysNoEntry(std::string_view reply, const CodePage& codePage);

/// Acts on a report reply that passed the envelope test.
PassageDecision decidePassage(std::string_view reply, const PassageEvent& event, const CodePage& codePage);

} // namespace corvel
