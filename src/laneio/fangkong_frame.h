// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "laneio/decoded.h"
#include "laneio/hex_text.h"
#include "laneio/phrase_table.h"
#include "platform/code_page.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

inline constexpr std::uint8_t kLinesCommand = 0x29;
inline constexpr std::uint8_t kRowCommand = 0x27;
inline constexpr std::uint8_t kPhraseCommand = 0x22;

/// The largest payload an AA 55 frame carries here. Its length field holds bits 16-23 and 0-7 of
/// the length, so a payload of 256 bytes or more would announce a wrong length to the board.
inline constexpr std::size_t kMaxFangkongPayload = 255;

/// Builds the AA 55 frames of "fk" and "fko" lane boards: display lines, one row, and the spoken
/// text as phrase codes. Stateless apart from the code page; safe from any thread. Texts that
/// would push a payload past 255 bytes are cut after their last whole character, the texts
/// earliest in the frame keeping theirs first.
class TFangkong {
public:
    explicit TFangkong(CodePage codePage = CodePage());

    /// The envelope around a payload; empty when the payload is over 255 bytes, as such a frame
    /// could not state its own length.
    static TBytes WrapFrame(std::uint8_t command, std::span<const std::uint8_t> payload);

    /// Lines frame (command 29) as hex text. The spoken text and the two numbers take no part.
    /// At most 85 lines fit; later ones are left out.
    std::string BuildLinesFrame(const std::vector<std::string>& lines, std::string_view spokenText, int first,
                                int second) const;

    /// Row frame (command 27) for row 1 to 4 as hex text; empty for any other row, which the
    /// board does not have. The spoken text and the two numbers take no part.
    std::string BuildRowFrame(std::string_view rowText, std::string_view spokenText, int first, int second,
                              int row) const;

    /// Phrase frame (command 22) as hex text; empty when the spoken text is empty. Text bytes and
    /// codes share one stream, so a rare GBK character whose lead byte is a phrase code (8A, 98)
    /// reaches the announcer as that phrase followed by a stray byte.
    std::string BuildPhraseFrame(std::string_view spokenText) const;

private:
    TBytes linesPayload(const std::vector<std::string>& lines) const;
    TBytes rowPayload(std::string_view rowText, int row) const;
    TBytes phrasePayload(std::string_view spokenText) const;

    CodePage m_codePage;
};

/// An AA 55 frame taken apart.
struct FangkongFrame {
    std::uint8_t command = 0;
    TBytes payload;
};

struct LinesFrame {
    std::vector<std::string> lines;

    bool operator==(const LinesFrame&) const = default;
};

struct RowFrame {
    int row = 0;
    std::string text;

    bool operator==(const RowFrame&) const = default;
};

struct PhraseFrame {
    std::vector<SpokenItem> items; ///< codes with their phrase text, other text as it came
    std::string spokenText;        ///< what the announcer says, all items joined

    bool operator==(const PhraseFrame&) const = default;
};

/// Checks the envelope (AA 55 02 64 00, length, check bytes, AF) and hands back command and payload.
Decoded<FangkongFrame> unwrapFangkongFrame(std::span<const std::uint8_t> bytes);

Decoded<LinesFrame> decodeLinesFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage);
Decoded<RowFrame> decodeRowFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage);

/// Phrase codes are read as phrases; other bytes as text, a byte from 81 up (but the codes 8A and
/// 98) starting a two-byte character. Code 8A reads as "会员车", the first phrase that has it.
Decoded<PhraseFrame> decodePhraseFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage);

} // namespace corvel
