// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace corvel {

/// The exit the console follows until it is paid (payLane, payPlate, payInoutId, payKind). The
/// lane event and the passage report write it; the payment follow-up and the operator's charge
/// and free release read and clear it. Console-wide, engine thread only.
struct FollowedExit {
    int payLane = 0; ///< 0 = none
    std::string payPlate;
    std::string payInoutId;
    int payKind = 0; ///< 1 fee shown by the fee query, 2 needs a work-order confirmation

    /// Nothing followed any more.
    void clear() {
        payLane = 0;
        payPlate.clear();
        payInoutId.clear();
    }
};

/// What the exit pop-up is opened with.
struct GatePopupRequest {
    std::string sn;
    std::string amount;
    std::string plate;
    std::string inTime;
    std::string parkingTime;
    std::string inoutid;
    int lane = 0;
};

/// What the work-order (hall) pop-up query is started with.
struct HallPopupRequest {
    std::string sn;
    std::string amount;
    std::string plate;
    std::string inTime;
    std::string parkingTime;
    std::string inoutid;
};

} // namespace corvel
