// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_test_util.h"
#include "laneio/fangkong_frame.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

using test::hexBytes;

// Pins the hex text that TFangkong builds for lines and rows, then sends long texts and altered
// bytes through the builders and decoders. The builders return hex text and hexBytes turns it back
// into bytes before a decoder sees it, so the length tests cover building, parsing and decoding
// together. Both kinds of frame share one envelope of 11 bytes around a payload of at most 255,
// and the text limits below all follow from that number.
TEST(LinesFrame, BuildsTheFrameByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string hex;
    };
    const Case cases[] = {
        {"two lines", {"AB", "C"}, "AA 55 02 64 00 29 00 09 00 02 02 41 42 00 01 01 43 B4 1D AF"},
        {"no lines", {}, "AA 55 02 64 00 29 00 00 D2 B9 AF"},
        {"kinds 02 01 03 02 02, empty line",
         {"A", "", "C", "D", "E"},
         "AA 55 02 64 00 29 00 13 00 02 01 41 00 01 00 00 03 01 43 00 02 01 44 00 02 01 45 7C 94 AF"},
        {"Chinese",
         {"京A12345", "欢迎光临"},
         "AA 55 02 64 00 29 00 16 00 02 08 BE A9 41 31 32 33 34 35 00 01 08 BB B6 D3 AD B9 E2 C1 D9 E6 AF "
         "AF"},
    };
    const TFangkong fk;
    for (const auto& c : cases) {
        // The spoken text and the numbers take no part.
        EXPECT_EQ(fk.BuildLinesFrame(c.lines, "ignored", 0, 30), c.hex) << c.name;
        EXPECT_EQ(fk.BuildLinesFrame(c.lines, "", 5, 6), c.hex) << c.name;
    }
}

// The row number goes into the payload as given, and a later byte repeats it only for rows 1 to 3:
// row 4 gives 04 FA 01. An empty text still makes a frame, with a payload of four bytes, but a row
// outside 1 to 4 gives an empty string.
TEST(RowFrame, BuildsTheFrameByteForByte) {
    struct Case {
        const char* name;
        std::string text;
        int row;
        std::string hex;
    };
    const Case cases[] = {
        {"row 1", "AB", 1, "AA 55 02 64 00 27 00 06 01 FA 01 00 41 42 C9 93 AF"},
        {"row 2", "AB", 2, "AA 55 02 64 00 27 00 06 02 FA 02 00 41 42 EF D3 AF"},
        {"row 3", "AB", 3, "AA 55 02 64 00 27 00 06 03 FA 03 00 41 42 F2 13 AF"},
        {"row 4 like row 1", "AB", 4, "AA 55 02 64 00 27 00 06 04 FA 01 00 41 42 F6 53 AF"},
        {"empty row", "", 2, "AA 55 02 64 00 27 00 04 02 FA 02 00 8B 54 AF"},
        {"Chinese", "京A", 3, "AA 55 02 64 00 27 00 07 03 FA 03 00 BE A9 41 EC 93 AF"},
        {"no row 0", "AB", 0, ""},
        {"no row 5", "AB", 5, ""},
    };
    const TFangkong fk;
    for (const auto& c : cases) {
        EXPECT_EQ(fk.BuildRowFrame(c.text, "ignored", 0, 30, c.row), c.hex) << c.name;
    }
}

TEST(WrapFrame, RefusesPayloadsWhoseLengthTheEnvelopeCannotState) {
    const TBytes payload255(255, 0x41);
    const TBytes frame = TFangkong::WrapFrame(0x22, payload255);
    // Eight bytes stand before the payload, the last of them its length, and three after it.
    ASSERT_EQ(frame.size(), 255u + 11);
    EXPECT_EQ(frame[6], 0x00);
    EXPECT_EQ(frame[7], 0xFF);
    EXPECT_TRUE(unwrapFangkongFrame(frame));

    // One byte more gives an empty result, not a frame whose length byte has wrapped to 0.
    EXPECT_TRUE(TFangkong::WrapFrame(0x22, TBytes(256, 0x41)).empty());
}

TEST(FangkongFrames, CutLongTextsSoThePayloadFitsItsLength) {
    std::string longChinese;
    for (int i = 0; i < 200; ++i) {
        longChinese += "京";
    }
    const CodePage gbk;
    const TFangkong fk;

    const auto lines =
        decodeLinesFrame(hexBytes(fk.BuildLinesFrame({std::string(300, 'A'), "B"}, "", 0, 30)), gbk);
    ASSERT_TRUE(lines) << lines.error;
    // A line costs three bytes besides its text, so two lines leave 255 - 6 = 249. The first takes
    // them all and B arrives as an empty line.
    EXPECT_EQ(lines->lines, (std::vector<std::string>{std::string(255 - 6, 'A'), ""}));

    const auto many =
        decodeLinesFrame(hexBytes(fk.BuildLinesFrame(std::vector<std::string>(100, ""), "", 0, 30)), gbk);
    ASSERT_TRUE(many) << many.error;
    // Empty lines cost their three bytes too: 85 * 3 = 255 fills the payload and the other 15
    // lines are dropped.
    EXPECT_EQ(many->lines.size(), 85u);

    const auto row = decodeRowFrame(hexBytes(fk.BuildRowFrame(longChinese, "", 0, 30, 1)), gbk);
    ASSERT_TRUE(row) << row.error;
    EXPECT_EQ(gbk.byteLength(row->text), 250u); // 251 bytes free, an odd one cannot hold a character
}

TEST(FangkongFrames, DecodersRefuseDamagedFrames) {
    const TBytes good = hexBytes("AA 55 02 64 00 27 00 06 01 FA 01 00 41 42 C9 93 AF");
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"start", 0, 0xAB},    {"address", 3, 0x65}, {"length", 7, 0x05},
        {"payload", 12, 0x43}, {"check", 15, 0x94},  {"end", 16, 0xAE},
    };
    const CodePage gbk;
    // The unaltered frame must decode, or the refusals below would say nothing about the altered
    // byte.
    ASSERT_TRUE(decodeRowFrame(good, gbk));
    for (const auto& c : cases) {
        // A fresh copy keeps each case to one wrong byte.
        TBytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(decodeRowFrame(bad, gbk)) << c.name;
    }
    EXPECT_FALSE(decodeRowFrame(std::span(good).first(10), gbk));
    EXPECT_FALSE(decodeLinesFrame(good, gbk)) << "a row frame is not a lines frame";
}

} // namespace
} // namespace corvel
