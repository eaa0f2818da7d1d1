// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/sink_table.h"
#include "devices/video_sink.h"

#include <array>
#include <cstdint>
#include <functional>

namespace corvel {

/// Carries live video from the camera libraries' threads straight to the lanes' video widgets,
/// never through the engine. The library is given window(lane) where it wants a window: a
/// VideoSink of this router, valid as long as the router. A lane's video widget registers the
/// function that takes a frame and drops the registration before it is destroyed; frames of a
/// lane nobody has registered are dropped. Lives as long as any play that may send to it.
class LaneVideoRouter {
public:
    static constexpr int kLanes = 8;

    /// The frame, on the library's thread: 32-bit 0xffRRGGBB pixels, valid during the call only.
    using FrameSink =
        std::function<void(const std::uint32_t* pixels, int width, int height, int bytesPerLine)>;
    using Registration = SinkTable<int, const std::uint32_t*, int, int, int>::Registration;

    LaneVideoRouter();
    LaneVideoRouter(const LaneVideoRouter&) = delete;
    LaneVideoRouter& operator=(const LaneVideoRouter&) = delete;

    /// What to pass a library's video call as the window of lane 1 to kLanes; null for any
    /// other number.
    void* window(int lane);

    /// From now on the frames sent to window(lane) go to sink. Dropping the registration waits
    /// until no frame is inside the sink.
    [[nodiscard]] Registration registerLane(int lane, FrameSink sink);

private:
    struct Slot {
        VideoSink sink{};
        const LaneVideoRouter* router = nullptr;
        int lane = 0;
    };
    static void frame(void* context, const std::uint32_t* pixels, int width, int height, int bytesPerLine);

    std::array<Slot, kLanes> m_slots;
    SinkTable<int, const std::uint32_t*, int, int, int> m_lanes;
};

/// The booth console's router. Some libraries keep playing into it after the console has closed
/// (their plays are never stopped), so it lives as long as the process: never destroyed.
LaneVideoRouter& boothVideoRouter();

} // namespace corvel
