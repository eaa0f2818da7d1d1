// SPDX-License-Identifier: GPL-3.0-or-later
#include "laneio/hex_text.h"

#include <gtest/gtest.h>

#include <array>

namespace corvel {
namespace {

TEST(HexText, WritesUppercasePairsWithSingleBlanks) {
    struct Case {
        TBytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x0A}, "0A"},
        {{0x00, 0x64, 0xFF, 0xFF, 0x6E}, "00 64 FF FF 6E"},
        {{0xab, 0xcd, 0xef}, "AB CD EF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHexText(c.bytes), c.text);
    }
}

TEST(HexText, ParsesTheTwoDigitFormAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        bool ok;
        TBytes bytes;
    };
    const Case cases[] = {
        {"", true, {}},
        {"00 64 FF FF 6E", true, {0x00, 0x64, 0xFF, 0xFF, 0x6E}},
        {"00 01", true, {0x00, 0x01}},
        {"00 01 ", true, {0x00, 0x01}},  // a trailing blank is fine
        {"00 01  ", true, {0x00, 0x01}}, // so is a second one
        {"ab cD", true, {0xAB, 0xCD}},   // lower case digits read as hex too
        {"0001", false, {}},             // four digits without a separating blank
        {"00 0", false, {}},             // half a byte at the end is not dropped silently
        {"0G", false, {}},               // not a hex digit
        {"00-01", false, {}},            // wrong separator
        {"00  01", false, {}},           // double blank shifts the groups
        {" 00", false, {}},              // leading blank
        {"0", false, {}},
    };
    for (const auto& c : cases) {
        const HexBytes parsed = parseHexText(c.text);
        EXPECT_EQ(parsed.ok(), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(parsed.bytes, c.bytes) << '"' << c.text << '"';
        if (!c.ok) {
            EXPECT_EQ(parsed.error, "16进制数据输入格式不正确，参考(00 01 02 F1 F3... )");
        }
    }
}

TEST(HexText, FillsTheSerialBufferUpToItsSizeAndNoFurther) {
    auto hexOf = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += i == 0 ? "5A" : " 5A";
        }
        return text;
    };
    const HexBytes full = parseHexText(hexOf(kSerialBufferSize));
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.bytes.size(), 1024u);

    const HexBytes over = parseHexText(hexOf(kSerialBufferSize + 1));
    EXPECT_FALSE(over.ok());
    EXPECT_TRUE(over.bytes.empty());
    EXPECT_EQ(over.error, "16进制数据超过1024字节，未发送");

    // Into a caller's buffer: the bytes beyond it stay as they were.
    std::array<std::uint8_t, 6> memory{0, 0, 0, 0, 0xEE, 0xEE};
    const HexParse refused = parseHexText(hexOf(5), std::span(memory).first(4));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.count, 0u);
    EXPECT_EQ(memory[4], 0xEE);
    EXPECT_EQ(memory[5], 0xEE);

    const HexParse fits = parseHexText("01 02 03 04", std::span(memory).first(4));
    EXPECT_TRUE(fits.ok());
    EXPECT_EQ(fits.count, 4u);
    EXPECT_EQ(memory, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 0xEE, 0xEE}));
}

} // namespace
} // namespace corvel
