// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a plate callback hands to its lane. The callback (on the library's thread) writes the
// picture file and fills this; everything else happens on the lane's strand.

#include "platform/code_page.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvel {

/// ColourCode of a plate.
enum ColourCode : std::int32_t {
    kColourUndetermined = 0,
    kColourBlue = 1,
    kColourYellow = 2,
    kColourWhite = 3,
    kColourBlack = 4,
    kColourGreen = 5,
};

/// Bytes of a plate's text a lane reads, in the system code page.
inline constexpr std::size_t kLanePlateBytes = 16;

/// One plate event of a lane.
struct LaneHandover {
    int lane = 0;            ///< 1 to 8
    std::string plate;       ///< UTF-8, at most kLanePlateBytes in the system code page
    std::int32_t colour = 0; ///< ColourCode; a Vz camera's own colour number as it came
    std::string picturePath; ///< full path of the scene picture; empty when none was saved
    std::string time;        ///< local time the callback ran, "yyyy-mm-dd hh:nn:ss"
    /// The passage's key in the console's ledger once its arrival was recorded; 0 before.
    std::uint64_t passageKey = 0;
};

/// The plate text a lane shows, from the bytes a library delivered in the system code page: up
/// to the first NUL, at most kLanePlateBytes, cut before a character that would not fit whole
/// (a double-byte character is never split), decoded to UTF-8. Bytes the code page cannot read
/// (a plate whose decryption failed) keep their ASCII and become "?" otherwise.
std::string lanePlateText(std::string_view bytes, const CodePage& codePage);

/// Local time as the hand-over carries it.
std::string handoverTime(std::chrono::system_clock::time_point time);

/// A hand-over from what a callback has: the plate bytes as delivered (see lanePlateText), the
/// colour code, the picture path (UTF-8) and the moment of the callback.
LaneHandover makeLaneHandover(int lane, std::string_view plateBytes, std::int32_t colour,
                              std::string picturePath, const CodePage& codePage,
                              std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

} // namespace corvel
