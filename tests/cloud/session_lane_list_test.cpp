// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/lane_list.h"
#include "cloud/session.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvel {
namespace {

// Checks how reply text becomes a session or a lane list, how a lane list is turned into files and
// read back, and how a holder hands sessions to its readers. Parsing goes through the fromReply
// functions, whose result tests as false when the text is refused. The file tests then carry a
// parsed list through text conversion, writing and loading.
const CodePage kGbk("GBK");

TEST(Session, ReadsItsMembersAsTextAndThePlaceholderReadsEmpty) {
    // The id arrives as a JSON number and closegate as a JSON string; both must come out as text,
    // so 10086 is compared with "10086".
    auto session = Session::fromReply(
        R"({"code":0,"message":"ok","data":{"id":10086,"token":"t1","account":"demo","closegate":"1"}})",
        kGbk);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->code(), 0);
    EXPECT_EQ(session->id(), "10086");
    EXPECT_EQ(session->token(), "t1");
    EXPECT_EQ(session->account(), "demo");
    EXPECT_EQ(session->closegate(), "1");

    const Session placeholder = Session::placeholder();
    // A placeholder is recognised by this code, which differs from the 0 of an accepted login; the
    // holder test below relies on that.
    EXPECT_EQ(placeholder.code(), -999);
    EXPECT_EQ(placeholder.message(), "");
    EXPECT_EQ(placeholder.id(), "");
    EXPECT_EQ(placeholder.token(), "");

    EXPECT_FALSE(Session::fromReply("", kGbk));
    EXPECT_FALSE(Session::fromReply("<html>", kGbk));
}

TEST(LaneList, KeepsTheLanesInOrderWithMissingMembersEmpty) {
    // The second lane is an empty object and still counts, so the size is 2. Numeric ids become
    // text, while action stays an integer that reads 0 when absent.
    auto list = LaneList::fromReply(
        R"({"code":0,"data":[{"laneName":"东","ip":"127.0.0.1","sn":"s1","action":1,"device_model":"qy",)"
        R"("hkpasswd":"p","control_model":"fk","parkinglotId":10086,"laneId":7},{}]})",
        kGbk);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const LaneItem& first = list->lanes()[0];
    EXPECT_EQ(first.laneName, "东");
    EXPECT_EQ(first.action, 1);
    EXPECT_EQ(first.device_model, "qy");
    EXPECT_EQ(first.parkinglotId, "10086");
    EXPECT_EQ(first.laneId, "7");
    const LaneItem& second = list->lanes()[1];
    EXPECT_EQ(second.ip, "");
    EXPECT_EQ(second.action, 0);

    // Refused in turn: empty text, text that is not JSON, no data member, data that is no array,
    // and an array at the top level. An empty data array is accepted, as the next test shows.
    for (const char* bad : {"", "nope", R"({"code":0})", R"({"code":0,"data":"x"})", "[1,2]"}) {
        EXPECT_FALSE(LaneList::fromReply(bad, kGbk)) << bad;
    }
}

TEST(LaneList, ListFilesHaveTheirByteForms) {
    struct Case {
        std::string reply;
        std::string devList;
        std::string laneList;
    };
    // The device list joins addresses with commas and ends with CRLF, but no lanes give no text at
    // all. A lane without an address keeps its place, hence "x,". In the lane list a lone CR, a
    // lone LF and a CRLF each become one CRLF, and a missing final one is added.
    const std::vector<Case> cases = {
        {R"({"data":[{"ip":"a"},{"ip":"b"},{"ip":"c"}]})", "a,b,c\r\n",
         "{\"data\":[{\"ip\":\"a\"},{\"ip\":\"b\"},{\"ip\":\"c\"}]}\r\n"},
        {"{\"data\":[]}\n", "", "{\"data\":[]}\r\n"},
        {"{\"data\":\r[{\"ip\":\"x\"},\n{}]}\r\n", "x,\r\n", "{\"data\":\r\n[{\"ip\":\"x\"},\r\n{}]}\r\n"},
    };
    for (const auto& c : cases) {
        auto list = LaneList::fromReply(c.reply, kGbk);
        ASSERT_TRUE(list) << c.reply;
        EXPECT_EQ(deviceListText(*list), c.devList) << c.reply;
        EXPECT_EQ(laneListFileText(c.reply), c.laneList) << c.reply;
    }
}

TEST(LaneList, FilesAreWrittenAndReadBack) {
    test::TempDir dir;
    auto list =
        LaneList::fromReply("{\"code\":0,\"data\":[{\"ip\":\"127.0.0.5\"},{\"ip\":\"127.0.0.6\"}]}", kGbk);
    ASSERT_TRUE(list);
    // A result that tests as false means success here: both files are read back right after.
    ASSERT_FALSE(writeLaneListFiles(dir.path(), *list));
    EXPECT_EQ(readDeviceListFile(dir.path()), (std::vector<std::string>{"127.0.0.5", "127.0.0.6"}));
    auto load = loadLaneListFile(dir.path(), kGbk);
    ASSERT_TRUE(load.laneList) << load.problem;
    EXPECT_EQ(load.laneList->size(), 2u);

    // With no files present, loading a lane list reports a problem, while reading the device list
    // just yields no items.
    test::TempDir empty;
    EXPECT_FALSE(loadLaneListFile(empty.path(), kGbk).laneList);
    EXPECT_FALSE(loadLaneListFile(empty.path(), kGbk).problem.empty());
    EXPECT_TRUE(readDeviceListFile(empty.path()).empty());
}

TEST(LaneList, RefusesAReplyOrFileNestedTooDeepWithAClearProblem) {
    // The brackets balance, so depth alone is the reason to refuse this text. A reader that
    // recursed once per bracket could exhaust the stack on 100000 levels.
    const std::string deep = R"({"code":0,"message":"ok","data":[{"laneName":)" + std::string(100000, '[') +
                             std::string(100000, ']') + "}]}";
    EXPECT_FALSE(Session::fromReply(deep, kGbk));
    EXPECT_FALSE(LaneList::fromReply(deep, kGbk));

    test::TempDir dir;
    // The text is put on disk directly because it yields no list that writeLaneListFiles could
    // take.
    test::writeFile(laneListPath(dir.path()), deep);
    const auto load = loadLaneListFile(dir.path(), kGbk);
    EXPECT_FALSE(load.laneList);
    EXPECT_NE(load.problem.find("已损坏"), std::string::npos) << load.problem;
}

TEST(LaneList, DeviceListItemsAreSplitAtCommasWithBlanksDropped) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    // Blanks around an item go, but an empty item between commas stays: "a,,c" gives three items,
    // so later ones keep their positions.
    const std::vector<Case> cases = {
        {"", {}},
        {"\r\n", {}},
        {"a", {"a"}},
        {"a,b,c\r\n", {"a", "b", "c"}},
        {" a , b \r\n", {"a", "b"}},
        {"a,,c", {"a", "", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseDeviceList(c.text), c.items) << c.text;
    }
}

TEST(SessionHolder, ReadersKeepTheSnapshotTheyTookWhileALoginReplacesIt) {
    SessionHolder holder;
    EXPECT_FALSE(holder.session());
    EXPECT_FALSE(holder.laneList());
    holder.replaceSession(*Session::fromReply(R"({"code":0,"data":{"id":"1"}})", kGbk));
    auto taken = holder.session();
    std::thread writer([&] { holder.replaceSession(Session::placeholder()); });
    // Joining first makes sure the replacement is complete, so an unchanged id in the taken
    // session shows that it does not follow the holder.
    writer.join();
    EXPECT_EQ(taken->id(), "1");
    EXPECT_EQ(holder.session()->code(), -999);
}

} // namespace
} // namespace corvel
