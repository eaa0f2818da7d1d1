// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/json_reader.h"
#include "cloud/reply.h"

#include <gtest/gtest.h>

namespace corvel {
namespace {

// Pins down how a cloud reply is parsed and how values are read from it as text, integer or
// double. parseReply turns the bytes into an optional tree, empty when it refuses them, and the
// readers follow a dotted path into that tree, giving empty text or 0 where the path leads
// nowhere. Other tests cover replies in the code page, the limit on nesting, and the envelope
// check, which looks at the raw text and needs no tree.
const char* const kReply = R"({"code":0,"message":"ok","data":{"id":12,"token":"tk","rate":1.5,"big":1e20,
    "neg":-3.9,"fee":"12.50","count":"12","word":"abc","flag":true,"none":null,"dotted.name":"d",
    "lanes":[{"ip":"127.0.0.2"},{"ip":"127.0.0.3"}],"huge":18446744073709551615}})";

TEST(JsonReader, ReadsMembersByTheCloudRules) {
    struct Case {
        const char* path;
        std::string text;
        std::int64_t integer;
        double real;
    };
    // Numbers lose their fraction towards zero, so -3.9 reads as -3, and those too large stop at
    // INT64_MAX. Text is stricter: "12.50" reads as 12.5 for a double but as 0 for an integer.
    const std::vector<Case> cases = {
        {"code", "0", 0, 0},
        {"message", "ok", 0, 0},
        {"data.id", "12", 12, 12},
        {"data.token", "tk", 0, 0},
        {"data.rate", "1.5", 1, 1.5},
        {"data.neg", "-3.9", -3, -3.9},
        {"data.big", "1e+20", INT64_MAX, 1e20},
        {"data.fee", "12.50", 0, 12.5},
        {"data.count", "12", 12, 12},
        {"data.word", "abc", 0, 0},
        {"data.flag", "true", 1, 1},
        {"data.none", "", 0, 0},
        {"data.missing", "", 0, 0},
        {"missing.deeper", "", 0, 0},
        {"data.token.deeper", "", 0, 0},
        {"data.lanes.1.ip", "127.0.0.3", 0, 0},
        {"data.lanes.2.ip", "", 0, 0},
        {"data.lanes", R"([{"ip":"127.0.0.2"},{"ip":"127.0.0.3"}])", 0, 0},
        {"data.huge", "18446744073709551615", INT64_MAX, 18446744073709551615.0},
    };
    const auto root = parseReply(kReply, CodePage());
    ASSERT_TRUE(root.has_value());
    for (const auto& c : cases) {
        EXPECT_EQ(textAt(*root, c.path), c.text) << c.path;
        EXPECT_EQ(intAt(*root, c.path), c.integer) << c.path;
        EXPECT_DOUBLE_EQ(doubleAt(*root, c.path), c.real) << c.path;
    }
    // A dot in a path separates levels, so a member with a dot in its name is found only by
    // memberByName.
    EXPECT_EQ(readText(memberByName((*root)["data"], "dotted.name")), "d");
    EXPECT_EQ(memberAt(*root, "data.dotted.name"), nullptr);
}

// The whole text must be digits with at most one sign. Text too large for 64 bits gives 0, whereas
// a number that large is capped.
TEST(JsonReader, TextToIntegerTakesOnlyWholeDecimalNumbers) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"12", 12}, {"-7", -7}, {"+7", 7},   {"007", 7}, {"", 0},    {" 12", 0},
        {"12 ", 0}, {"1e3", 0}, {"12.0", 0}, {"-", 0},   {"+-1", 0}, {"99999999999999999999", 0},
    };
    for (const auto& [text, expected] : cases) {
        // Makes a JSON string holding the text; nothing is parsed here.
        nlohmann::json value = text;
        EXPECT_EQ(readInt(&value), expected) << '"' << text << '"';
    }
}

// Valid UTF-8 is taken as it is, and only other bytes go through the code page. "\xff\xff" fits
// neither, so there is no tree. A bare 1 is valid JSON and parses, but it has no members, so its
// message reads as empty.
TEST(JsonReader, ParsesUtf8AsItIsAndOtherBytesFromTheCodePage) {
    const CodePage gbk;
    struct Case {
        const char* name;
        std::string reply;
        bool parses;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"UTF-8", "{\"code\":1,\"message\":\"\xe6\x97\xa0\xe6\x95\x88\"}", true, "无效"},
        {"GBK", "{\"code\":1,\"message\":\"\xce\xde\xd0\xa7\"}", true, "无效"},
        {"empty", "", false, ""},
        {"bare barrier answer", "1", true, ""},
        {"HTML error page", "<html>502</html>", false, ""},
        {"cut off", R"({"code":0,"mess)", false, ""},
        {"trailing garbage", R"({"code":0}x)", false, ""},
        {"bytes neither UTF-8 nor GBK", "{\"message\":\"\xff\xff\"}", false, ""},
    };
    for (const auto& c : cases) {
        const auto root = parseReply(c.reply, gbk);
        ASSERT_EQ(root.has_value(), c.parses) << c.name;
        if (root) {
            EXPECT_EQ(textAt(*root, "message"), c.message) << c.name;
        }
    }
}

// A lane item whose name is nested `levels` arrays deep, as a hostile or broken reply may send.
std::string replyNestedTo(std::size_t levels) {
    // Two levels give [[]] as the name.
    return R"({"code":0,"message":"ok","data":[{"laneName":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}]}";
}

TEST(JsonReader, RefusesRepliesNestedDeeperThanAnyRealOne) {
    // The envelope, the data array and its item take three levels.
    const std::size_t deepestName = kMaxJsonDepth - 3;
    struct Case {
        std::size_t levels;
        bool parses;
    };
    // deepestName brings the whole reply exactly to kMaxJsonDepth, and one level more is refused.
    const std::vector<Case> cases = {
        {deepestName, true}, {deepestName + 1, false}, {10000, false}, {100000, false}};
    for (const auto& c : cases) {
        const auto root = parseReply(replyNestedTo(c.levels), CodePage());
        ASSERT_EQ(root.has_value(), c.parses) << c.levels;
        if (root) {
            // An array read as text comes back as compact JSON, here the same brackets that were
            // sent.
            EXPECT_EQ(textAt(*root, "data.0.laneName"),
                      std::string(c.levels, '[') + std::string(c.levels, ']'));
        }
    }
}

TEST(JsonReader, ReadsAValueNestedBeyondTheLimitAsEmptyText) {
    nlohmann::json deep = nlohmann::json::array();
    // Wraps the array from the inside out and moves it each time, so the growing tree is not
    // copied.
    for (int i = 0; i < 100000; ++i) {
        deep = nlohmann::json::array({std::move(deep)});
    }
    EXPECT_EQ(readText(&deep), "");
    // Pairs that start with a string become an object and other lists an array, which gives the
    // text expected below.
    nlohmann::json shallow = {{"a", {1, {{"b", "c"}}}}};
    EXPECT_EQ(readText(&shallow), R"({"a":[1,{"b":"c"}]})");
}

// Only the start of the text counts: it must open with {"code" including the closing quote. A
// leading blank or another member first fails, while the unfinished {"code" passes, so true does
// not mean that the reply parses.
TEST(Reply, RecognisesEnvelopesAndReadsThePlaceholderAsEmpty) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"code":0,"data":1})", true},
        {std::string(kPlaceholderReply), true},
        {"", false},
        {"1", false},
        {R"( {"code":0})", false},
        {R"({"message":"","code":0})", false},
        {R"({"code)", false},
        {R"({"code")", true},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(isEnvelopeReply(reply), expected) << reply;
    }
    // The placeholder goes through the same parser and readers as a real reply, giving code -999
    // and an empty id and token.
    const auto placeholder = parseReply(kPlaceholderReply, CodePage());
    ASSERT_TRUE(placeholder.has_value());
    EXPECT_EQ(intAt(*placeholder, "code"), -999);
    EXPECT_EQ(textAt(*placeholder, "data.id"), "");
    EXPECT_EQ(textAt(*placeholder, "data.token"), "");
}

} // namespace
} // namespace corvel
