// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/lane_handover.h"
#include "devices/sink_table.h"

#include <functional>

namespace corvel {

/// Carries plate events from the camera libraries' threads to the lanes. A lane registers the
/// sink that hands an event to its strand (a post, nothing more) and keeps the registration as
/// long as it exists; the plate callbacks deliver by lane number. Lives as long as any library
/// callback that may deliver to it. Thread-safe.
class LaneEventRouter {
public:
    using Sink = std::function<void(LaneHandover)>;
    using Registration = SinkTable<int, LaneHandover>::Registration;

    /// From now on the events of lane go to sink (an earlier registration of the lane receives
    /// nothing more). Dropping the registration waits until no callback is inside the sink, so
    /// the lane may be destroyed right after.
    [[nodiscard]] Registration registerLane(int lane, Sink sink);

    /// From a library thread: hands the event to the lane's sink on this thread, its lane set to
    /// lane. Events of one lane delivered from one thread arrive in order. False (the event is
    /// dropped) when no lane is registered under the number.
    bool deliver(int lane, LaneHandover handover) const;

private:
    SinkTable<int, LaneHandover> m_lanes;
};

} // namespace corvel
