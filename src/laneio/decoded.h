// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace corvel {

/// What a frame decoder gives back: the frame, or why the bytes are not one.
template <class Frame> struct Decoded {
    std::optional<Frame> frame;
    std::string error;

    explicit operator bool() const { return frame.has_value(); }
    const Frame& operator*() const { return *frame; }
    const Frame* operator->() const { return &*frame; }

    static Decoded fail(std::string why) { return Decoded{std::nullopt, std::move(why)}; }
    static Decoded ok(Frame value) { return Decoded{std::move(value), {}}; }
};

} // namespace corvel
