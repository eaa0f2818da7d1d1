// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/lane_video_router.h"

namespace corvel {

LaneVideoRouter::LaneVideoRouter() {
    for (int lane = 1; lane <= kLanes; ++lane) {
        Slot& slot = m_slots[static_cast<std::size_t>(lane - 1)];
        slot.router = this;
        slot.lane = lane;
        // The library keeps the sink's context; a slot's address never changes.
        slot.sink = {&LaneVideoRouter::frame, &slot};
    }
}

void* LaneVideoRouter::window(int lane) {
    if (lane < 1 || lane > kLanes) {
        return nullptr;
    }
    return &m_slots[static_cast<std::size_t>(lane - 1)].sink;
}

LaneVideoRouter::Registration LaneVideoRouter::registerLane(int lane, FrameSink sink) {
    return m_lanes.add(lane, std::move(sink));
}

void LaneVideoRouter::frame(void* context, const std::uint32_t* pixels, int width, int height,
                            int bytesPerLine) {
    const auto* slot = static_cast<const Slot*>(context);
    if (slot) {
        slot->router->m_lanes.deliver(slot->lane, pixels, width, height, bytesPerLine);
    }
}

LaneVideoRouter& boothVideoRouter() {
    // Deliberately leaked: a library thread may still send a frame while the process exits.
    static auto* router = new LaneVideoRouter;
    return *router;
}

} // namespace corvel
