// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from the cloud (display lines, the spoken text) built into every lane board frame and read
// back: whatever the texts, a frame must come out that the board can read, with lines cut only
// after whole characters. Input: the spoken text, a line feed, then the display lines one a line.

#include "fuzz_check.h"
#include "laneio/lane_frame_decoder.h"
#include "laneio/lane_text.h"

#include <string>
#include <vector>

namespace {

using corvel::fuzz::require;

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto parts = corvel::fuzz::splitAtLineFeed(text);
        lines.emplace_back(parts.head);
        text = parts.body;
    }
    return lines;
}

// A line the code page holds exactly comes back as the start of itself (cut, never altered).
void checkLine(const std::string& sent, const std::string& shown, const corvel::CodePage& codePage) {
    require(corvel::isValidUtf8(shown), "a line comes back as UTF-8");
    try {
        if (codePage.toUtf8(codePage.fromUtf8(sent)) != sent) {
            return;
        }
    } catch (const corvel::CodePageError&) {
        return;
    }
    require(sent.starts_with(shown), "a line that fits the code page is only ever cut at its end");
}

// The phrase codes 8A and 98 are also lead bytes of rare GBK characters, and the announcer cannot tell
// the two apart; a spoken text holding such a character is sent as it is and may not read back.
bool holdsPhraseCodeLead(std::string_view spoken, const corvel::CodePage& codePage) {
    const std::string bytes = corvel::encodeLaneText(codePage, spoken, std::string::npos);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == 0x8A || byte == 0x98) {
            return true;
        }
        if (byte >= 0x81) {
            ++at;
        }
    }
    return false;
}

template <class Frame> Frame decoded(const std::string& hex, const corvel::CodePage& codePage) {
    const auto frame = corvel::decodeLaneFrame(hex, codePage);
    require(frame.frame.has_value(), "a built frame reads back (" + frame.error + "): " + hex);
    require(std::holds_alternative<Frame>(*frame.frame), "a built frame reads back as its own kind");
    return std::get<Frame>(*frame.frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    const auto [spoken, body] = corvel::fuzz::splitAtLineFeed(corvel::fuzz::asText(data, size));
    const std::vector<std::string> lines = splitLines(body);

    const corvel::TKFCARD screen(gbk);
    const auto shown = decoded<corvel::ScreenFrame>(screen.BuildScreenFrame(lines, spoken, 1, 3), gbk);
    require(shown.lines.size() == std::min<std::size_t>(lines.size(), 22), "every line that fits is sent");
    for (std::size_t i = 0; i < shown.lines.size(); ++i) {
        checkLine(lines[i], shown.lines[i], gbk);
    }

    const corvel::TFangkong fangkong(gbk);
    const auto board = decoded<corvel::LinesFrame>(fangkong.BuildLinesFrame(lines, spoken, 0, 0), gbk);
    require(board.lines.size() == std::min<std::size_t>(lines.size(), 85), "every line that fits is sent");
    for (std::size_t i = 0; i < board.lines.size(); ++i) {
        checkLine(lines[i], board.lines[i], gbk);
    }

    const std::string rowText = lines.empty() ? std::string() : lines.front();
    const int rowNumber = static_cast<int>(size % 4) + 1;
    const auto row = decoded<corvel::RowFrame>(fangkong.BuildRowFrame(rowText, spoken, 0, 0, rowNumber), gbk);
    require(row.row == rowNumber, "a row frame names its row");
    checkLine(rowText, row.text, gbk);

    if (!spoken.empty() && !holdsPhraseCodeLead(spoken, gbk)) {
        const auto said = decoded<corvel::PhraseFrame>(fangkong.BuildPhraseFrame(spoken), gbk);
        require(corvel::isValidUtf8(said.spokenText), "speech comes back as UTF-8");
    }
    return 0;
}
