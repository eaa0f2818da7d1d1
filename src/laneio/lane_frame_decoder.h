// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "laneio/decoded.h"
#include "laneio/fangkong_frame.h"
#include "laneio/screen_frame.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace corvel {

/// Any frame a lane board can receive, read back.
using LaneFrame = std::variant<ScreenFrame, LinesFrame, RowFrame, PhraseFrame>;

/// Tells the frame kind from its first bytes and decodes it. For the simulated boards, which show
/// what arrived on a camera's serial channel.
Decoded<LaneFrame> decodeLaneFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage);

/// Same from hex text, as the frame builders give it.
Decoded<LaneFrame> decodeLaneFrame(std::string_view hexText, const CodePage& codePage);

/// One line of plain text for a log or a window: what the board shows and says.
std::string describeLaneFrame(const LaneFrame& frame);

} // namespace corvel
