// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the cloud's fee reply and passage report reply, for an entry or an exit lane: what
// the console decides from them must hold together, whatever the reply holds.

#include "cloud/json_reader.h"
#include "console/road/road_replies.h"
#include "fuzz_check.h"
#include "platform/code_page.h"

#include <string>

namespace {

using corvel::fuzz::require;

// Checks how the parts of one decision fit together, not whether it is the right one for the
// reply. The event passed in must be the one the decision was made from, as lane and plate are
// compared with it.
void checkDecision(const corvel::PassageDecision& d, const corvel::PassageEvent& event) {
    require(corvel::isValidUtf8(d.status) && corvel::isValidUtf8(d.kind), "texts for the lane are UTF-8");
    if (d.display) {
        require(d.display->lines.size() == 4, "a lane board always gets four lines");
    }
    if (d.follow) {
        require(event.exitLane, "only an exit lane's car is followed");
        // Comparing the two with != makes it exactly one: both together fail, and so does neither.
        require(d.popup.has_value() != d.startInoutTimer, "a followed exit gets the pop-up or the timer");
        require(d.follow->payLane == event.lane && d.follow->payPlate == event.plate,
                "the followed exit is this lane's car");
    } else {
        require(!d.popup && !d.startInoutTimer, "nothing follows an exit that is not followed");
    }
    // Together with the branch above, an opened barrier also rules out the pop-up and the timer,
    // as both need a followed exit.
    if (d.openBarrier) {
        require(!d.follow, "an opened barrier needs no follow-up");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    const auto [head, reply] = corvel::fuzz::splitAtLineFeed(corvel::fuzz::asText(data, size));
    // The first byte of the first line sets the event. For example '3' is 51, or 32 + 16 + 3: lane
    // 4, an exit lane, exitDirection false and three lanes in the list. Direction and lane kind
    // have separate bits, so combinations where they disagree are tried too.
    const unsigned char flags = head.empty() ? 0 : static_cast<unsigned char>(head[0]);

    corvel::PassageEvent event;
    event.lane = 1 + (flags & 7);
    event.plate = "京A12345";
    event.sn = "sn-1";
    event.exitDirection = (flags & 8) != 0;
    event.exitLane = (flags & 16) != 0;
    event.fee = 6.5;
    event.laneListSize = (flags & 32) != 0 ? 3 : 2;
    checkDecision(corvel::decidePassage(reply, event, gbk), event);
    // Checked one way only: a reply that parses need not say there is no entry.
    if (corvel::replySaysNoEntry(reply, gbk)) {
        require(corvel::parseReply(reply, gbk).has_value(), "only a reply that reads says there is no entry");
    }

    // The rest of the first line is the client mode; a line of one byte or none gives "2".
    const std::string clientMode = head.size() > 1 ? std::string(head.substr(1)) : "2";
    const corvel::FeeOutcome fee = corvel::readFeeReply(reply, {event.lane, event.plate, clientMode}, gbk);
    require(corvel::isValidUtf8(fee.feeLabel), "the fee label is UTF-8");
    // Rounding again must change nothing. The comparison is exact, so a NaN fee would fail here as
    // well.
    require(fee.fee == corvel::roundMoney(fee.fee), "the fee is held in ten-thousandths");
    if (fee.follow) {
        require(fee.follow->payKind == 1 || fee.follow->payKind == 2, "a followed exit has a kind");
    }
    // Only kind 2 excludes the hall pop-up; a followed exit of kind 1 may come with it.
    require(!(fee.hallPopup && fee.follow && fee.follow->payKind == 2),
            "a work order is followed or popped up");
    return 0;
}
