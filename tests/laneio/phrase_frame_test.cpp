// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_test_util.h"
#include "laneio/fangkong_frame.h"
#include "laneio/phrase_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace corvel {
namespace {

using test::hexBytes;

// Follows spoken text on its way into a phrase frame: it is split into known phrases and other
// text, each phrase becomes a code of one byte and the rest goes out in GBK. The tests pin the
// built bytes, the table with its marking order, the split and the cut at the payload limit.
// Marking order decides the split where phrases overlap, so a new phrase can change the frames of
// texts that merely contain part of it.
TEST(PhraseFrame, BuildsTheFrameByteForByte) {
    struct Case {
        const char* name;
        std::string spoken;
        std::string hex;
    };
    // Blanks and commas leave no bytes, yet a text made only of them still gives a frame with
    // length 00, while an empty text gives no frame. The full stop grows to the two bytes of 点, so
    // 12.5 takes five bytes.
    const Case cases[] = {
        {"a phrase made of phrases", "欢迎光临", "AA 55 02 64 00 22 00 02 5D 61 BF 72 AF"},
        {"nothing to say", "", ""},
        {"blanks and commas only", " , ,", "AA 55 02 64 00 22 00 00 13 1C AF"},
        {"full stop read as 点", "12.5", "AA 55 02 64 00 22 00 05 31 32 B5 E3 35 F8 9B AF"},
        {"prefix phrase first", "请等待人工确认", "AA 55 02 64 00 22 00 02 1E 1F 23 07 AF"},
        {"text before a phrase", "京A12345,欢迎光临",
         "AA 55 02 64 00 22 00 0A BE A9 41 31 32 33 34 35 5D 61 AB C6 AF"},
        {"phrase inside text", "京A 请缴费 10元", "AA 55 02 64 00 22 00 08 BE A9 41 0B 31 30 D4 AA 84 DF AF"},
        {"overlapping phrases", "此车位已满", "AA 55 02 64 00 22 00 03 B4 CB 0A F9 62 AF"},
    };
    const TFangkong fk;
    for (const auto& c : cases) {
        EXPECT_EQ(fk.BuildPhraseFrame(c.spoken), c.hex) << c.name;
    }
}

TEST(PhraseTable, HoldsSeventyFourPhrasesAndMarksThemInGbkOrder) {
    const auto table = phraseTable();
    ASSERT_EQ(table.size(), 74u);
    // Two phrases share code 0x8A, so the way back is not unique: 贵宾车 encodes to it, but the code
    // reads back as 会员车.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const Phrase& p) { return p.code == 0x8A; }), 2);
    EXPECT_EQ(phraseText(0x8A), "会员车");
    EXPECT_EQ(phraseCode("贵宾车"), 0x8A);

    const CodePage gbk;
    std::vector<Phrase> sorted(table.begin(), table.end());
    std::sort(sorted.begin(), sorted.end(), [&](const Phrase& a, const Phrase& b) {
        const std::string x = gbk.fromUtf8(a.text);
        const std::string y = gbk.fromUtf8(b.text);
        // GBK lead bytes are above 0x80 and would be negative where char is signed, which would
        // sort them before ASCII; hence the unsigned comparison.
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
            return static_cast<unsigned char>(l) < static_cast<unsigned char>(r);
        });
    });
    const auto order = phrasesInMarkingOrder();
    ASSERT_EQ(order.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(order[i].text, sorted[i].text) << i;
        EXPECT_EQ(order[i].code, sorted[i].code) << i;
    }
}

TEST(PhraseTable, SplitsSpokenTextIntoPhrasesAndOtherText) {
    using Items = std::vector<SpokenItem>;
    struct Case {
        const char* spoken;
        Items items;
    };
    const Case cases[] = {
        {"欢迎光临", {{0x5D, "欢迎"}, {0x61, "光临"}}},
        // 车 sorts before 此, so 车位已满 is marked first and 此车 is no longer whole.
        {"此车位已满", {{std::nullopt, "此"}, {0x0A, "车位已满"}}},
        {"此车已进场", {{0x13, "此车"}, {0x1A, "已进场"}}},
        {"有效期", {{0x11, "有效"}, {std::nullopt, "期"}}},
        {"京A,一路顺风.", {{std::nullopt, "京A"}, {0x5F, "一路顺风"}, {std::nullopt, "点"}}},
        {"请缴费请缴费", {{0x0B, "请缴费"}, {0x0B, "请缴费"}}},
        {"贵宾车", {{0x8A, "贵宾车"}}},
        {" ,", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitSpokenText(c.spoken), c.items) << c.spoken;
    }
}

TEST(PhraseFrame, CutsLongSpokenTextSoThePayloadFitsItsLength) {
    std::string spoken = "欢迎光临";
    for (int i = 0; i < 200; ++i) {
        spoken += "京";
    }
    spoken += "一路平安";
    const CodePage gbk;
    const auto decoded = decodePhraseFrame(hexBytes(TFangkong().BuildPhraseFrame(spoken)), gbk);
    ASSERT_TRUE(decoded) << decoded.error;
    // The two codes take 2 of the 255 bytes and the cut text 252. The closing 一路平安 is left out
    // although one byte is still free: nothing follows a text that was cut.
    ASSERT_EQ(decoded->items.size(), 3u);
    EXPECT_EQ(decoded->items[0].code, 0x5D);
    EXPECT_EQ(decoded->items[1].code, 0x61);
    EXPECT_EQ(gbk.byteLength(decoded->items[2].text), 252u); // 253 bytes left, whole characters only
}

} // namespace
} // namespace corvel
