// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

// Checks the GBK conversion in both directions, its exceptions on input it cannot convert, and the
// separate test for valid UTF-8.
TEST(CodePage, RoundTripsChineseAndAsciiAsGbk) {
    CodePage gbk;
    const std::string plate = "京A12345";
    const std::string bytes = gbk.fromUtf8(plate);
    EXPECT_EQ(bytes, std::string("\xBE\xA9"
                                 "A12345"));
    EXPECT_EQ(gbk.toUtf8(bytes), plate);
    // Four Chinese characters take two GBK bytes each, so 8, where their UTF-8 form has 12.
    EXPECT_EQ(gbk.byteLength("欢迎光临"), 8u);
    EXPECT_EQ(gbk.byteLength(""), 0u);
}

TEST(CodePage, RejectsBadInputWithAnError) {
    CodePage gbk;
    EXPECT_THROW(gbk.fromUtf8("\xFF\xFE"), CodePageError);
    EXPECT_THROW(gbk.toUtf8("\x81"), CodePageError); // a lead byte with no trail byte
    // Construction and conversion stand in one statement, so the test holds whichever of them
    // rejects the unknown name.
    EXPECT_THROW(CodePage("NO-SUCH-CODEPAGE").fromUtf8("x"), CodePageError);
}

TEST(CodePage, RecognisesUtf8) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},          {"abc", true},           {"京A", true},       {"\xBE\xA9", false},
        {"\xC0\x80", false}, {"\xED\xA0\x80", false}, {"\xE4\xBA", false}, {"\xF0\x9F\x98\x80", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

} // namespace
} // namespace corvel
