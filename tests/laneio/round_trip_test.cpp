// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_test_util.h"
#include "laneio/fangkong_frame.h"
#include "laneio/lane_frame_decoder.h"
#include "laneio/screen_frame.h"

#include <gtest/gtest.h>

#include <random>

namespace corvel {
namespace {

using test::hexBytes;

/// Texts made of pieces a lane board cannot mistake for phrase codes: digits, capitals, GB2312
/// characters and whole phrases (all but 贵宾车, whose code 会员车 shares).
class TextGenerator {
public:
    // A fixed seed repeats the same texts on every run with the same standard library, so a
    // failing round can be reached again.
    explicit TextGenerator(unsigned seed) : m_random(seed) {}

    std::string text(std::size_t maxPieces) {
        static const std::vector<std::string> kPieces = {
            "0",        "1",      "5",        "9",    "A",        "K",    "Z",      "京",
            "沪",       "粤",     "川",       "新",   "元",       "停",   "场",     "车",
            "欢迎光临", "请缴费", "一路平安", "此车", "车位已满", "小时", "会员车", "无牌车",
        };
        // Both ends are included, so a text may have no pieces at all and the callers must cope
        // with an empty one.
        std::uniform_int_distribution<std::size_t> count(0, maxPieces);
        std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
        std::string out;
        // The count is drawn once, in the initialiser; after that the loop draws only pieces.
        for (std::size_t n = count(m_random); n > 0; --n) {
            out += kPieces[pick(m_random)];
        }
        return out;
    }

    std::vector<std::string> lines(std::size_t maxLines, std::size_t maxPieces) {
        // The number of lines is drawn here and may be 0. Each line starts empty and can stay
        // empty when text draws no pieces.
        std::vector<std::string> out(std::uniform_int_distribution<std::size_t>(0, maxLines)(m_random));
        for (auto& line : out) {
            line = text(maxPieces);
        }
        return out;
    }

private:
    std::mt19937 m_random;
};

constexpr int kRounds = 300;

TEST(RoundTrip, ScreenFramesGiveBackTheirLinesAndSpokenText) {
    TextGenerator gen(5);
    const CodePage gbk;
    const TKFCARD card;
    for (int i = 0; i < kRounds; ++i) {
        // These sizes keep the frame below its limit. A piece has at most 8 bytes in GBK, so five
        // lines of four pieces take 160, their overhead with the fixed bytes 59 and the spoken
        // text 32: 251 of 255. Larger arguments could get texts cut, and the comparison would
        // fail.
        const auto lines = gen.lines(5, 4);
        const std::string spoken = gen.text(4);
        const int mode = i % 4;
        const auto decoded = decodeScreenFrame(hexBytes(card.BuildScreenFrame(lines, spoken, mode, 30)), gbk);
        ASSERT_TRUE(decoded) << decoded.error;
        // Modes 1 and 2 both read back as 1, modes 0 and 3 as 0. The 30 travels with the lines, so
        // a frame without lines reads back 0 in its place.
        EXPECT_EQ(*decoded, (ScreenFrame{std::uint8_t(mode == 1 || mode == 2 ? 1 : 0),
                                         std::uint8_t(lines.empty() ? 0 : 30), lines, spoken}));
    }
}

TEST(RoundTrip, LinesAndRowFramesGiveBackTheirTexts) {
    TextGenerator gen(7);
    const CodePage gbk;
    const TFangkong fk;
    for (int i = 0; i < kRounds; ++i) {
        // At most 6 * 32 bytes of text and 6 * 3 of overhead, 210 in all, so nothing is cut here
        // either.
        const auto lines = gen.lines(6, 4);
        const auto decodedLines = decodeLinesFrame(hexBytes(fk.BuildLinesFrame(lines, "", 0, 30)), gbk);
        ASSERT_TRUE(decodedLines) << decodedLines.error;
        EXPECT_EQ(decodedLines->lines, lines);

        const std::string text = gen.text(6);
        // Runs through rows 1 to 4, the ones BuildRowFrame accepts; i = 3 gives row 4 and i = 4
        // gives row 1 again.
        const int row = 1 + i % 4;
        const auto decodedRow = decodeRowFrame(hexBytes(fk.BuildRowFrame(text, "", 0, 30, row)), gbk);
        ASSERT_TRUE(decodedRow) << decodedRow.error;
        EXPECT_EQ(*decodedRow, (RowFrame{row, text}));
    }
}

TEST(RoundTrip, PhraseFramesSayWhatWasGivenInTheSamePieces) {
    TextGenerator gen(11);
    const CodePage gbk;
    const TFangkong fk;
    for (int i = 0; i < kRounds; ++i) {
        const std::string spoken = gen.text(8);
        const std::string hex = fk.BuildPhraseFrame(spoken);
        // An empty text builds no frame, so there is nothing to decode in this round.
        if (spoken.empty()) {
            EXPECT_EQ(hex, "");
            continue;
        }
        const auto decoded = decodePhraseFrame(hexBytes(hex), gbk);
        ASSERT_TRUE(decoded) << decoded.error;
        // The text can come back unchanged because no piece holds a blank, a comma or a full stop,
        // which the split would drop or turn into 点.
        EXPECT_EQ(decoded->spokenText, spoken);
        EXPECT_EQ(decoded->items, splitSpokenText(spoken)) << spoken;
    }
}

TEST(RoundTrip, AnyFrameIsRecognisedFromItsHexText) {
    const TKFCARD card;
    const TFangkong fk;
    const CodePage gbk;
    struct Case {
        std::string hex;
        std::string description;
    };
    const Case cases[] = {
        {card.BuildScreenFrame({"京A12345", "请缴费"}, "请缴费10元", 0, 30),
         "screen: 京A12345 | 请缴费 / says: 请缴费10元"},
        {fk.BuildLinesFrame({"京A12345", "欢迎光临"}, "", 0, 30), "lines: 京A12345 | 欢迎光临"},
        {fk.BuildRowFrame("减速慢行", "", 0, 30, 4), "row 4: 减速慢行"},
        {fk.BuildPhraseFrame("京A12345,欢迎光临"), "says: 京A12345 [5D]欢迎 [61]光临"},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeLaneFrame(c.hex, gbk);
        ASSERT_TRUE(decoded) << c.hex << ": " << decoded.error;
        EXPECT_EQ(describeLaneFrame(*decoded), c.description);
    }
    EXPECT_FALSE(decodeLaneFrame(std::string_view("00 64 FF"), gbk));
    EXPECT_FALSE(decodeLaneFrame(std::string_view("0064"), gbk));
    // The envelope has the usual shape, but 30 stands where the builders put 22, 27 or 29.
    EXPECT_FALSE(decodeLaneFrame(hexBytes("AA 55 02 64 00 30 00 00 00 00 AF"), gbk));
}

} // namespace
} // namespace corvel
