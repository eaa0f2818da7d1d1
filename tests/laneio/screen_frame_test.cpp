// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_test_util.h"
#include "laneio/screen_frame.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

using test::hexBytes;

// Checks that TKFCARD packs lines and spoken text into one frame whose length and text counts each
// fit in a single byte. Fixed hex text pins the layout; the later tests decode what was built,
// since they ask which part of a text survives. The length covers at most 255 bytes: 5 fixed, 10
// for the first line and 11 for each further one. The texts share what remains in order, the
// spoken text last.
TEST(ScreenFrame, BuildsTheFrameByteForByte) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string spoken;
        int mode;
        int value;
        std::string hex;
    };
    // The value is written once per line: 07 appears twice in the mode 2 case, and 1E is absent
    // when there are no lines. Text counts are GBK bytes, so 欢迎 counts 04. Unlike in a phrase
    // frame, the comma in the spoken text is kept, as 2C.
    const Case cases[] = {
        {"one line and spoken text",
         {"AB"},
         "C",
         0,
         30,
         "00 64 FF FF 6E 12 00 01 00 15 00 1E 03 FF 00 00 00 02 41 42 00 0A 01 43 4F F6"},
        {"two lines, nothing spoken",
         {"AB", "C"},
         "",
         0,
         30,
         "00 64 FF FF 6E 1D 00 02 00 15 00 1E 03 FF 00 00 00 02 41 42 0D 01 15 00 1E 03 FF 00 00 00 01 43 00 "
         "0A 00 85 EF"},
        {"no lines", {}, "C", 0, 30, "00 64 FF FF 6E 06 00 00 00 0A 01 43 7E F3"},
        {"Chinese counts two bytes a character",
         {"欢迎", "京A12345"},
         "京A12345,欢迎光临",
         0,
         30,
         "00 64 FF FF 6E 37 00 02 00 15 00 1E 03 FF 00 00 00 04 BB B6 D3 AD 0D 01 15 00 1E 03 FF 00 00 00 08 "
         "BE "
         "A9 41 31 32 33 34 35 00 0A 11 BE A9 41 31 32 33 34 35 2C BB B6 D3 AD B9 E2 C1 D9 D6 67"},
        {"mode 1",
         {"A"},
         "",
         1,
         30,
         "00 64 FF FF 6E 10 01 01 00 15 00 1E 03 FF 00 00 00 01 41 00 0A 00 EA 88"},
        {"mode 2, empty line, other value",
         {"A", ""},
         "",
         2,
         7,
         "00 64 FF FF 6E 1B 01 02 00 15 00 07 03 FF 00 00 00 01 41 0D 01 15 00 07 03 FF 00 00 00 00 00 0A 00 "
         "95 "
         "85"},
        {"mode 3 counts as 0",
         {"A"},
         "",
         3,
         30,
         "00 64 FF FF 6E 10 00 01 00 15 00 1E 03 FF 00 00 00 01 41 00 0A 00 2B 18"},
    };
    const TKFCARD card;
    for (const auto& c : cases) {
        EXPECT_EQ(card.BuildScreenFrame(c.lines, c.spoken, c.mode, c.value), c.hex) << c.name;
    }
}

TEST(ScreenFrame, KeepsEveryCountInOneByteByCuttingTextsAtCharacterBoundaries) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string spoken;
        std::size_t lineCount;
    };
    std::string longChinese;
    for (int i = 0; i < 200; ++i) {
        longChinese += "京";
    }
    // The overhead alone limits the number of lines: 22 lines need 5 + 10 + 21 * 11 = 246 bytes,
    // and a 23rd would make it 257. The other eight of the 30 are dropped.
    const Case cases[] = {
        {"ASCII line of 300 bytes", {std::string(300, 'A')}, "C", 1},
        {"Chinese line of 400 bytes", {longChinese}, "", 1},
        {"spoken text of 400 bytes", {"A", "B"}, longChinese, 2},
        {"four long lines", {longChinese, longChinese, longChinese, longChinese}, longChinese, 4},
        {"30 lines", std::vector<std::string>(30, "L"), "S", 22},
    };
    const CodePage gbk;
    const TKFCARD card;
    for (const auto& c : cases) {
        const TBytes frame = hexBytes(card.BuildScreenFrame(c.lines, c.spoken, 0, 30));
        // Guards the index and the unsigned subtraction below, which would wrap for a frame
        // shorter than its 8 bytes of envelope.
        ASSERT_GE(frame.size(), 8u) << c.name;
        EXPECT_EQ(frame[5], frame.size() - 8) << c.name;
        const auto decoded = decodeScreenFrame(frame, gbk);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error;
        // Must stop the test on a mismatch, because the loop indexes both vectors up to lineCount.
        ASSERT_EQ(decoded->lines.size(), c.lineCount) << c.name;
        // What is kept is the start of each text, in whole characters (a split one would not decode).
        for (std::size_t i = 0; i < c.lineCount; ++i) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. An empty text passes it too, as a late line may have lost everything.
            EXPECT_EQ(c.lines[i].rfind(decoded->lines[i], 0), 0u) << c.name << " line " << i;
        }
        EXPECT_EQ(c.spoken.rfind(decoded->spokenText, 0), 0u) << c.name;
    }
    // The first text keeps all it can; the later ones get what is left.
    const auto first =
        decodeScreenFrame(hexBytes(card.BuildScreenFrame({std::string(300, 'A')}, "C", 0, 30)), gbk);
    ASSERT_TRUE(first);
    // 255 less the fixed bytes and the line's overhead leaves 240 for the first line. It uses them
    // all, so even the single C is lost.
    EXPECT_EQ(first->lines[0].size(), 255u - 5 - 10);
    EXPECT_EQ(first->spokenText, "");
}

TEST(ScreenFrame, SendsCharactersTheCodePageLacksAsQuestionMarks) {
    const TKFCARD card;
    // The literal is split before the 1 because a hex escape takes in every hex digit that follows
    // it. The four bytes of one missing character become a single question mark, and so does the
    // lone FF, which is not valid UTF-8.
    const auto decoded = decodeScreenFrame(hexBytes(card.BuildScreenFrame({"京A\xF0\x9F\x98\x80"
                                                                           "1"},
                                                                          "\xFF", 0, 30)),
                                           CodePage());
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded->lines, std::vector<std::string>{"京A?1"});
    EXPECT_EQ(decoded->spokenText, "?");
}

} // namespace
} // namespace corvel
