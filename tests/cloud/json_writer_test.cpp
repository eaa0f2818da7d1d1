// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/json_writer.h"
#include "cloud/text_encoding.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

using nlohmann::json;

// A JSON value and the exact text writeJsonBody has to make of it. The texts are compared byte for
// byte, so member order, spacing and the form of each escape all count.
struct WrittenCase {
    const char* name;
    json value;
    std::string expected;
};

TEST(WrittenJson, SortsByNameAndEscapesAsTheCloudExpects) {
    // Sorting goes by UTF-16 units: U+10000 starts with d800 and so comes before U+E000, although
    // its UTF-8 bytes would sort after it. A byte that is not UTF-8 is replaced rather than making
    // the call fail.
    const std::vector<WrittenCase> cases = {
        {"gate body in any order",
         json{{"token", "T1"}, {"plate", "京A12345"}, {"sn", "S9"}, {"status", "0"}, {"parkinglotId", "12"}},
         R"({"parkinglotId":"12","plate":"\u4eacA12345","sn":"S9","status":"0","token":"T1"})"},
        {"lane registration, nested",
         json{{"token", "T"},
              {"parkinglotId", "7"},
              {"lane", json::array({json{{"ip", "127.0.0.9"},
                                         {"sn", "ab-1"},
                                         {"model", "zsc3"},
                                         {"action", 1},
                                         {"servalue", "http://x/y"},
                                         {"node", "入口"}}})}},
         R"({"lane":[{"action":1,"ip":"127.0.0.9","model":"zsc3","node":"\u5165\u53e3",)"
         R"("servalue":"http:\/\/x\/y","sn":"ab-1"}],"parkinglotId":"7","token":"T"})"},
        {"empty lane array", json{{"token", ""}, {"parkinglotId", "0"}, {"lane", json::array()}},
         R"({"lane":[],"parkinglotId":"0","token":""})"},
        {"quote, backslash, slash", json{{"a", "x\"y\\z/w"}}, R"({"a":"x\"y\\z\/w"})"},
        {"short control escapes", json{{"a", "\b\t\n\f\r"}}, R"({"a":"\b\t\n\f\r"})"},
        {"other control characters", json{{"a", std::string("\x01\x1f\x00", 3)}},
         R"({"a":"\u0001\u001f\u0000"})"},
        {"DEL stays, above it escapes", json{{"a", "\x7f\xc2\x80"}}, "{\"a\":\"\x7f\\u0080\"}"},
        {"surrogate pair above U+FFFF", json{{"a", "\xF0\x9F\x98\x80"}}, R"({"a":"\ud83d\ude00"})"},
        {"names escaped and ordered as UTF-16", json{{"\xEE\x80\x80", 1}, {"\xF0\x90\x80\x80", 2}, {"Z", 3}},
         R"({"Z":3,"\ud800\udc00":2,"\ue000":1})"},
        {"upper case sorts before lower case", json{{"b", 1}, {"B", 2}, {"a", 3}}, R"({"B":2,"a":3,"b":1})"},
        {"numbers, booleans, null",
         json{{"i", -5}, {"u", 18446744073709551615ULL}, {"d", 1.5}, {"t", true}, {"n", nullptr}},
         R"({"d":1.5,"i":-5,"n":null,"t":true,"u":18446744073709551615})"},
        {"invalid UTF-8 becomes U+FFFD", json{{"a", std::string("x\xff")}}, R"({"a":"x\ufffd"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeJsonBody(c.value), c.expected) << c.name;
    }
}

TEST(WrittenJson, KeepModeLeavesNonAsciiAsUtf8ButStillEscapesTheRest) {
    json body{
        {"token", "T"}, {"plate", "京A1"}, {"op", "张\"三/"}, {"amount", "5.00"}, {"parkinglotId", "3"}};
    // Keep changes only the treatment of non-ASCII characters; sorting and the escapes for quote
    // and slash stay.
    EXPECT_EQ(writeJsonBody(body, NonAscii::Keep),
              R"({"amount":"5.00","op":"张\"三\/","parkinglotId":"3","plate":"京A1","token":"T"})");
}

// Unlike writeJsonBody, this builder keeps members in the order of the calls and leaves slashes
// and Chinese text as they are. Quotes, backslashes and control characters are still escaped, or
// the body would not parse.
TEST(AssembledJson, KeepsTheCallersOrderAndStaysWellFormed) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"login",
         AssembledJson().text("account", "op1").text("password", "0c9669ec677a29edba9daea8a68227df").str(),
         R"({"account":"op1","password":"0cc175b9c0f1b6a831c399e269772661"})"},
        {"double quote in an account name", AssembledJson().text("account", "a\"b\\c").str(),
         R"({"account":"a\"b\\c"})"},
        {"slash and Chinese unchanged", AssembledJson().text("parkinglotId", "京/1").text("token", "t").str(),
         R"({"parkinglotId":"京/1","token":"t"})"},
        {"control characters", AssembledJson().text("a", "x\ny\t\x01").str(), R"({"a":"x\ny\t\u0001"})"},
        {"bare number", AssembledJson().text("token", "T").text("sn", "S").number("status", 1).str(),
         R"({"token":"T","sn":"S","status":1})"},
        {"nothing added", AssembledJson().str(), "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.body, c.expected) << c.name;
        // With false as the last argument a syntax error gives a discarded value instead of an
        // exception, so a broken body is reported under its case name.
        EXPECT_EQ(json::parse(c.body, nullptr, false).is_discarded(), false) << c.name;
    }
    // Index 1 is the account with the double quote, so a case added before it would shift this
    // check. Parsing gives back the name as it was before escaping.
    EXPECT_EQ(json::parse(cases[1].body)["account"], "a\"b\\c");
}

TEST(TextEncoding, ConvertsBetweenTheCodePageAndUtf8) {
    const CodePage gbk;
    // The literal is split because a hex escape takes in every hex digit that follows, and A12345
    // would be read as part of \xa9.
    const std::string gbkPlate = "\xbe\xa9"
                                 "A12345";
    EXPECT_EQ(ToUtf8(gbkPlate, gbk), "\xe4\xba\xac"
                                     "A12345");
    EXPECT_EQ(FromUtf8("京A12345", gbk), gbkPlate);
    EXPECT_EQ(ToUtf8("", gbk), "");
    // A first byte without its second is an error here, not a replacement character.
    EXPECT_THROW(ToUtf8("\xbe", gbk), CodePageError);
    // The body is assembled as UTF-8 and converted as a whole: the ASCII around the name stays the
    // same, and each Chinese character becomes two bytes.
    EXPECT_EQ(FromUtf8(AssembledJson().text("account", "张三").str(), gbk),
              "{\"account\":\"\xd5\xc5\xc8\xfd\"}");
}

} // namespace
} // namespace corvel
