// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

#include "platform/code_page.h"

#include <functional>

namespace corvel::cloudsim::test {
namespace {

using Json = nlohmann::json;

// Posts a table of requests to the simulator's account and lane endpoints and checks each answer's
// envelope, then follows one login token through to logout. The table's rows run in order against
// one simulator, so what a row changes is visible to later rows and to the checks after the loop.
// Moving or adding a row that registers lanes or updates spaces therefore changes the expected
// numbers elsewhere.
const std::string kMd5Of123456 = "e10adc3949ba59abbe56e057f20f883e";

// The default check does nothing, so rows that expect a refusal, or only a code, can leave it out.
// The loop calls it only when the expected code is 0.
struct Case {
    const char* name;
    std::string path;
    std::string body;
    int code;
    std::function<void(const Json& data)> check = [](const Json&) {};
};

class AccountTest : public SimFixture {};

TEST_F(AccountTest, AccountAndLaneEndpointsAnswerTheirForms) {
    // Used by the second login row, which sends its account name as GBK bytes and expects the same
    // name back as UTF-8 in the JSON reply.
    const CodePage gbk;
    const std::vector<Case> cases = {
        {"login", "/parkinglot/login?from=pc", R"({"account":"demo","password":")" + kMd5Of123456 + R"("})",
         0,
         [](const Json& d) {
             // The type is checked separately because the JSON library treats 10086 and 10086.0 as
             // equal. The token's content is not fixed, so only its length is compared.
             EXPECT_TRUE(d["id"].is_number_integer());
             EXPECT_EQ(d["id"], 10086);
             EXPECT_EQ(d["token"].get<std::string>().size(), 32u);
             EXPECT_EQ(d["account"], "demo");
             EXPECT_EQ(d["closegate"], "0");
         }},
        {"login with a GBK body", "/parkinglot/login?from=pc",
         gbk.fromUtf8(R"({"account":"值班员","password":")" + kMd5Of123456 + R"("})"), 0,
         [](const Json& d) { EXPECT_EQ(d["account"], "值班员"); }},
        {"wrong password", "/parkinglot/login?from=pc",
         R"({"account":"demo","password":"00000000000000000000000000000000"})", 1},
        {"login not JSON", "/parkinglot/login?from=pc", "account=demo", 400},
        {"login without password", "/parkinglot/login?from=pc", R"({"account":"demo"})", 400},
        {"login with a number for a text", "/parkinglot/login?from=pc", R"({"account":7,"password":"x"})",
         400},
        {"user info", "/parkinglot/getuserinfo?from=pc", R"({"token":"tok-demo"})", 0,
         [](const Json& d) {
             EXPECT_EQ(d["parkinglotName"], "测试停车场");
             EXPECT_EQ(d["clientmode"], 2);
         }},
        {"user info with an unknown token", "/parkinglot/getuserinfo?from=pc", R"({"token":"nope"})", 401},
        {"lane list", "/parkinglotapi/parkinglotlane?from=pc",
         R"({"parkinglotId":"10086","token":"tok-demo"})", 0,
         [](const Json& d) {
             // The size must hold before d[1] is read, since indexing a const JSON array past its
             // end is undefined. A failed ASSERT leaves only this lambda, and the loop goes on.
             ASSERT_EQ(d.size(), 2u);
             // Comparing the whole object also catches an extra or missing member; the order of
             // members does not matter.
             EXPECT_EQ(d[1], (Json{{"laneId", "2"},
                                   {"laneName", "东出口"},
                                   {"ip", "127.0.0.12"},
                                   {"sn", "sn-out-1"},
                                   {"action", 1},
                                   {"device_model", "hk"},
                                   {"hkpasswd", "abc12345"},
                                   {"control_model", "fk"},
                                   {"parkinglotId", "10086"}}));
         }},
        {"lane list of another car park", "/parkinglotapi/parkinglotlane?from=pc",
         R"({"parkinglotId":"20000","token":"tok-demo"})", 403},
        {"free spaces", "/parkinglotapi/parkinglotareainfo", R"({"parkinglotId":"10086","token":"tok-demo"})",
         0, [](const Json& d) { EXPECT_EQ(d["remainSpaceNum"], 10); }},
        {"space update", "/parkinglotapi/spaceupdate",
         R"({"parkinglotId":"10086","space":12,"token":"tok-demo"})", 0},
        {"space update with text that is no number", "/parkinglotapi/spaceupdate",
         R"({"parkinglotId":"10086","space":abc,"token":"tok-demo"})", 400},
        {"space update beyond the car park", "/parkinglotapi/spaceupdate",
         R"({"parkinglotId":"10086","space":51,"token":"tok-demo"})", 400},
        {"lane registration", "/parkinglotapi/addlanes",
         R"({"lane":[{"action":1,"ip":"127.0.0.13","model":"zsc5","node":"\u5317\u4eac","servalue":"19200",)"
         R"("sn":"sn-new"}],"parkinglotId":"10086","token":"tok-demo"})",
         0, [](const Json& d) { EXPECT_EQ(d, 3); }},
        {"lane registration without lanes", "/parkinglotapi/addlanes",
         R"({"lane":[],"parkinglotId":"10086","token":"tok-demo"})", 0,
         [](const Json& d) { EXPECT_EQ(d, 3); }},
        {"lane registration with a bad direction", "/parkinglotapi/addlanes",
         R"({"lane":[{"action":"x","ip":"","model":"qy","node":"","servalue":"","sn":"s"}],)"
         R"("parkinglotId":"10086","token":"tok-demo"})",
         400},
        {"logout", "/parkinglot/loginout?from=pc", R"({"account":"demo"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = post(c.path, c.body);
        // Refusals arrive with HTTP status 200 too, and the outcome is in the envelope: a wrong
        // password gives status 200 with code 1.
        ASSERT_EQ(reply.status, 200);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: code has to be the first member of the reply text.
        ASSERT_EQ(reply.body.rfind("{\"code\"", 0), 0u) << reply.body;
        auto json = reply.json();
        EXPECT_EQ(json["code"], c.code) << reply.body;
        if (c.code == 0) {
            c.check(json["data"]);
        } else {
            // A refusal has to explain itself, but the wording is left open.
            EXPECT_FALSE(json["message"].get<std::string>().empty());
        }
    }
    // Two lanes existed at first and the registration row added one, giving 3. The rows with an
    // empty lane array and with a bad direction must have added none.
    auto lanes = post("/parkinglotapi/parkinglotlane?from=pc", lotBody()).json()["data"];
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[2]["device_model"], "zsc5");
    EXPECT_EQ(lanes[2]["action"], 1);
    // The accepted update set 12; the later rows with abc and 51 were refused and must not have
    // changed it.
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", lotBody()).json()["data"]["remainSpaceNum"], 12);
}

TEST_F(AccountTest, LoginTokenOpensTheCarParkAndLogoutWithTheTokenEndsIt) {
    // The token comes from this login instead of the fixed one in the table, so the requests below
    // depend on this session alone.
    auto login =
        post("/parkinglot/login?from=pc", R"({"account":"demo","password":")" + kMd5Of123456 + R"("})");
    // Converting to a string throws if the reply holds no token, which ends the test here when the
    // login fails.
    std::string token = login.json()["data"]["token"];
    auto lanes = post("/parkinglotapi/parkinglotlane?from=pc", lotBody({}, token));
    EXPECT_EQ(lanes.json()["code"], 0);

    // The account alone proves nothing about the sender: the session survives.
    post("/parkinglot/loginout?from=pc", R"({"account":"demo"})");
    EXPECT_EQ(post("/parkinglotapi/parkinglotlane?from=pc", lotBody({}, token)).json()["code"], 0);

    // With the token included the same endpoint ends the session, and the token then gets 401, the
    // code an unknown token gets.
    post("/parkinglot/loginout?from=pc", Json{{"account", "demo"}, {"token", token}}.dump());
    EXPECT_EQ(post("/parkinglotapi/parkinglotlane?from=pc", lotBody({}, token)).json()["code"], 401);
}

} // namespace
} // namespace corvel::cloudsim::test
