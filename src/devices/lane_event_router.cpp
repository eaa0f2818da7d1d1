// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/lane_event_router.h"

namespace corvel {

// Registers lane sinks in a table and looks them up by lane number, stamping that number on each
// event first.
LaneEventRouter::Registration LaneEventRouter::registerLane(int lane, Sink sink) {
    return m_lanes.add(lane, std::move(sink));
}

bool LaneEventRouter::deliver(int lane, LaneHandover handover) const {
    handover.lane = lane;
    return m_lanes.deliver(lane, std::move(handover));
}

} // namespace corvel
