// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the program passes as a "window" to the camera libraries' video calls on this platform:
// a frame sink the library feeds from its own thread. The lane panel owns it and must outlive
// the play (stop the play before destroying the panel).

#include <cstdint>

extern "C" {

/// One frame of 32-bit 0xffRRGGBB pixels; the pixels are valid only during the call.
using VideoFrameFn = void (*)(void* context, const std::uint32_t* pixels, int width, int height,
                              int bytesPerLine);

struct VideoSink {
    VideoFrameFn frame;
    void* context;
};

} // extern "C"
