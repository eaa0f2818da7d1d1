// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/lane_frame_decoder.h"

namespace corvel {
namespace {

// Reads any lane board frame into one variant and describes it as text. The bytes 00 64 lead to
// the screen decoder; anything else must unwrap as an AA 55 frame, whose command picks the
// decoder. Each typed result passes through widen, which moves the frame or its error into the
// common type. The hex text overload only parses and then hands over to the byte overload.
template <class Frame> Decoded<LaneFrame> widen(Decoded<Frame> decoded) {
    if (!decoded) {
        return Decoded<LaneFrame>::fail(std::move(decoded.error));
    }
    return Decoded<LaneFrame>::ok(LaneFrame(std::move(*decoded.frame)));
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i == 0 ? "" : " | ") + lines[i];
    }
    return out;
}

} // namespace

Decoded<LaneFrame> decodeLaneFrame(std::span<const std::uint8_t> bytes, const CodePage& codePage) {
    if (bytes.size() >= 2 && bytes[0] == 0x00 && bytes[1] == 0x64) {
        return widen(decodeScreenFrame(bytes, codePage));
    }
    // Unwrapped here just to learn the command; the chosen decoder gets the whole frame and checks
    // the envelope again.
    auto unwrapped = unwrapFangkongFrame(bytes);
    if (!unwrapped) {
        return Decoded<LaneFrame>::fail(std::move(unwrapped.error));
    }
    switch (unwrapped->command) {
    case kLinesCommand:
        return widen(decodeLinesFrame(bytes, codePage));
    case kRowCommand:
        return widen(decodeRowFrame(bytes, codePage));
    case kPhraseCommand:
        return widen(decodePhraseFrame(bytes, codePage));
    default:
        return Decoded<LaneFrame>::fail("unknown command " + toHexText(std::span(&unwrapped->command, 1)));
    }
}

Decoded<LaneFrame> decodeLaneFrame(std::string_view hexText, const CodePage& codePage) {
    // The text's own length serves as a limit that cannot be hit, since each byte takes at least
    // two characters: 5 characters hold 2 bytes.
    const HexBytes parsed = parseHexText(hexText, hexText.size());
    if (!parsed.ok()) {
        return Decoded<LaneFrame>::fail(parsed.error);
    }
    return decodeLaneFrame(std::span<const std::uint8_t>(parsed.bytes), codePage);
}

std::string describeLaneFrame(const LaneFrame& frame) {
    struct Describe {
        std::string operator()(const ScreenFrame& f) const {
            return "screen: " + joinLines(f.lines) + " / says: " + f.spokenText;
        }
        std::string operator()(const LinesFrame& f) const { return "lines: " + joinLines(f.lines); }
        std::string operator()(const RowFrame& f) const {
            return "row " + std::to_string(f.row) + ": " + f.text;
        }
        std::string operator()(const PhraseFrame& f) const {
            std::string out = "says:";
            for (const SpokenItem& item : f.items) {
                // The code is shown in brackets before its phrase, as in " [26]谢谢"; plain text
                // gets only the blank.
                out += item.code ? " [" + toHexText(std::span(&*item.code, 1)) + "]" + item.text
                                 : " " + item.text;
            }
            return out;
        }
    };
    // The visitor needs an overload for each alternative of LaneFrame; a new frame kind without
    // one does not compile.
    return std::visit(Describe{}, frame);
}

} // namespace corvel
