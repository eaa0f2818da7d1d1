// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "laneio/decoded.h"
#include "laneio/hex_text.h"
#include "platform/code_page.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

/// Builds the "00 64 FF FF 6E" frame that carries all display lines and the spoken text to a lane
/// board (boards whose control model is neither "fk" nor "fko"). Stateless apart from the code
/// page the texts are written in; safe to use from any thread.
class TKFCARD {
public:
    explicit TKFCARD(CodePage codePage = CodePage());

    /// The frame as hex text. Mode 1 or 2 sets the mode byte to 01, anything else to 00; the low
    /// byte of `lineValue` goes into every line record. Every count is one byte and so is the
    /// payload length: texts are cut after their last whole character so that the payload stays
    /// within 255 bytes, the texts earliest in the frame keeping theirs first, and lines that
    /// would not fit even empty (more than 22) are left out.
    std::string BuildScreenFrame(const std::vector<std::string>& lines, std::string_view spokenText, int mode,
                                 int lineValue) const;

    /// Same frame as bytes.
    TBytes buildScreenBytes(const std::vector<std::string>& lines, std::string_view spokenText, int mode,
                            int lineValue) const;

private:
    CodePage m_codePage;
};

/// What a screen frame tells the board, texts back in UTF-8.
struct ScreenFrame {
    std::uint8_t mode = 0;
    std::uint8_t lineValue = 0; ///< from the first line record; 0 when there are no lines
    std::vector<std::string> lines;
    std::string spokenText;

    bool operator==(const ScreenFrame&) const = default;
};

/// Reads a screen frame back, checking header, length, layout and check bytes.
Decoded<ScreenFrame> decodeScreenFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage);

} // namespace corvel
