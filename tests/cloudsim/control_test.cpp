// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

#include "platform/code_page.h"

namespace corvel::cloudsim::test {
namespace {

using Json = nlohmann::json;

// Drives the simulator's own control endpoints under /_sim and checks their effect on ordinary
// requests: injected faults, the request log, and seeding and resetting the car parks. A typical
// test posts a control request, sends ordinary requests to see what changed, and clears the faults
// before the next step. The last test covers unknown paths and malformed bodies on the ordinary
// endpoints.
class ControlTest : public SimFixture {};

TEST_F(ControlTest, FaultsHitTheirPathAsOftenAsAsked) {
    struct Case {
        const char* name;
        // Holds only what differs between the rows; the loop adds the path and a count of 1 to a
        // copy.
        Json fault;
        int status; // 0 = the connection broke
        std::string body;
    };
    const std::vector<Case> cases = {
        {"status 500", {{"kind", "status500"}, {"body", "boom"}}, 500, "boom"},
        {"garbage", {{"kind", "garbage"}, {"body", "<html>oops"}}, 200, "<html>oops"},
        {"empty", {{"kind", "empty"}}, 200, ""},
        {"drop", {{"kind", "drop"}}, 0, ""},
    };
    const std::string path = "/parkinglotapi/parkinglotareainfo";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json fault = c.fault;
        fault["path"] = path;
        fault["count"] = 1;
        ASSERT_EQ(post("/_sim/faults", fault.dump()).json()["code"], 0);
        // A dropped connection shows as status 0 with an empty body, so only the status tells it
        // from the "empty" fault, which answers 200.
        auto hit = post(path, lotBody());
        EXPECT_EQ(hit.status, c.status);
        EXPECT_EQ(hit.body, c.body);
        // Other paths are untouched, and the fault is used up after one hit.
        EXPECT_EQ(post("/parkinglot/getuserinfo?from=pc", R"({"token":"tok-demo"})").json()["code"], 0);
        EXPECT_EQ(post(path, lotBody()).json()["code"], 0);
    }
}

TEST_F(ControlTest, DelayedRepliesStillArriveAndClearedFaultsStop) {
    const std::string path = "/parkinglotapi/parkinglotareainfo";
    ASSERT_EQ(
        post("/_sim/faults", Json{{"path", path}, {"kind", "delay"}, {"delayMs", 50}}.dump()).json()["code"],
        0);
    EXPECT_EQ(post(path, lotBody()).json()["code"], 0);
    // No count was given, so the fault is still listed after its hit and stays until it is
    // cleared.
    EXPECT_EQ(get("/_sim/faults").json()["data"].size(), 1u);
    post("/_sim/faults/clear", "");
    EXPECT_TRUE(get("/_sim/faults").json()["data"].empty());

    // Refused in turn: an unknown kind, a missing path and a negative delay. The control endpoints
    // report this in the HTTP status itself, whereas the account endpoints put 400 in the
    // envelope.
    for (const char* bad : {R"({"path":"/x","kind":"melt"})", R"({"kind":"drop"})",
                            R"({"path":"/x","kind":"delay","delayMs":-1})"}) {
        EXPECT_EQ(post("/_sim/faults", bad).status, 400) << bad;
    }
}

TEST_F(ControlTest, AFaultOnEveryPathTakesTheServiceDownButItsControlAndOwnFaults) {
    // The path "*" stands for every path outside the control endpoints. Without a count it keeps
    // dropping connections until cleared.
    ASSERT_EQ(post("/_sim/faults", Json{{"path", "*"}, {"kind", "drop"}}.dump()).json()["code"], 0);
    const std::string area = "/parkinglotapi/parkinglotareainfo";
    ASSERT_EQ(post("/_sim/faults", Json{{"path", area}, {"kind", "status500"}, {"body", "own"}}.dump())
                  .json()["code"],
              0);
    EXPECT_EQ(post("/parkinglot/getuserinfo?from=pc", R"({"token":"tok-demo"})").status, 0) << "down";
    EXPECT_EQ(post("/parkinglotapi/incar", "{}").status, 0);
    // The fault on all paths was added first, so the choice follows how specific a fault is and
    // not which came first.
    EXPECT_EQ(post(area, lotBody()).body, "own") << "a path's own fault wins";
    EXPECT_EQ(get("/_sim/faults").json()["data"].size(), 2u) << "the control port still answers";
    // Clearing works only because control requests escape the "*" fault; otherwise the service
    // could not be brought back this way.
    post("/_sim/faults/clear", "");
    EXPECT_EQ(post("/parkinglot/getuserinfo?from=pc", R"({"token":"tok-demo"})").json()["code"], 0) << "back";
}

TEST_F(ControlTest, AMatchLimitsAFaultToTheRequestsThatCarryItsText) {
    const std::string gate = "/parkinglotapi/gate";
    // The serial number in the body is the text that a fault's match looks for, so the two lanes
    // differ only there.
    auto gateBody = [](const char* sn) { return Json{{"token", kToken}, {"sn", sn}, {"status", 1}}.dump(); };
    // The entry lane's barrier requests fail, the exit lane's are answered; then a fault for the
    // whole path joins and takes only what the entry lane's fault leaves.
    ASSERT_EQ(
        post("/_sim/faults",
             Json{{"path", gate}, {"kind", "status500"}, {"body", "lane 1 is slow"}, {"match", kEntrySn}}
                 .dump())
            .json()["code"],
        0);
    EXPECT_EQ(post(gate, gateBody(kEntrySn)).status, 500);
    // The gate answers with a bare "1" and no envelope, so the body is compared as text.
    EXPECT_EQ(post(gate, gateBody(kExitSn)).body, "1");
    ASSERT_EQ(post("/_sim/faults", Json{{"path", gate}, {"kind", "garbage"}, {"body", "<html>"}}.dump())
                  .json()["code"],
              0);
    // Both faults now fit this request, and the one with a match still wins. Neither has a count,
    // so the earlier hit did not use it up.
    EXPECT_EQ(post(gate, gateBody(kEntrySn)).body, "lane 1 is slow");
    EXPECT_EQ(post(gate, gateBody(kExitSn)).body, "<html>");
    const auto listed = get("/_sim/faults").json()["data"];
    ASSERT_EQ(listed.size(), 2u);
    // The fault without a match was added later but is listed first, and its missing match is
    // reported as empty text.
    EXPECT_EQ(listed[0]["match"], "");
    EXPECT_EQ(listed[1]["match"], kEntrySn);
    post("/_sim/faults/clear", "");

    // In a URL the text is found as sent and as read: a percent-encoded plate matches its text.
    const std::string fee = "/pay/parkinglotshow2";
    const std::string query = "?parkinglotId=10086&parkinglotLaneId=2&type=json&plate=";
    // The plate appears in the URL only percent-encoded, so it is found after decoding; the lane
    // text is found just as it was sent.
    for (const char* match : {"京B65432", "parkinglotLaneId=2"}) {
        SCOPED_TRACE(match);
        ASSERT_EQ(post("/_sim/faults",
                       Json{{"path", fee}, {"kind", "empty"}, {"match", match}, {"count", 1}}.dump())
                      .json()["code"],
                  0);
        // This request carries plate 京A1 and lane 1, so it fits neither text. It must also leave
        // the count of 1 untouched, or the next request would no longer hit the fault.
        EXPECT_EQ(
            get(fee + "?parkinglotId=10086&parkinglotLaneId=1&type=json&plate=%E4%BA%ACA1").json()["code"], 0)
            << "neither the plate nor the lane";
        // %E4%BA%AC is the UTF-8 form of 京, so this plate decodes to 京B65432, and the query holds
        // lane 2 as well. Either match therefore hits.
        EXPECT_EQ(get(fee + query + "%E4%BA%ACB65432").body, "");
        EXPECT_EQ(get(fee + query + "%E4%BA%ACB65432").json()["code"], 0) << "used up after one hit";
    }
    // A match has to be text; the number 7 is refused and not converted.
    EXPECT_EQ(post("/_sim/faults", R"({"path":"/x","kind":"drop","match":7})").status, 400);
}

TEST_F(ControlTest, RequestLogKeepsExactBytesInOrderWithoutControlRequests) {
    const CodePage gbk;
    const std::string gbkBody = gbk.fromUtf8(R"({"account":"值班员","password":"x"})");
    post("/parkinglot/login?from=pc", gbkBody);
    get("/pay/parkinglotshow2?parkinglotId=10086&plate=%E4%BA%ACA1");
    get("/_sim/state");

    // Three requests were sent, but the one to /_sim/state is not recorded, so two remain.
    auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/parkinglot/login");
    EXPECT_EQ(requests[0].query, "from=pc");
    // The simulator's own record keeps the GBK bytes as received, while the log endpoint below
    // returns the same body as readable UTF-8, since its reply is JSON.
    EXPECT_EQ(requests[0].body, gbkBody);
    EXPECT_EQ(requests[1].query, "parkinglotId=10086&plate=%E4%BA%ACA1");

    // The value of since is exclusive: sequence numbers start at 1, so since=1 leaves only request
    // 2.
    auto log = get("/_sim/log?since=1").json()["data"];
    ASSERT_EQ(log["requests"].size(), 1u);
    EXPECT_EQ(log["requests"][0]["seq"], 2);
    auto all = get("/_sim/log").json()["data"]["requests"];
    EXPECT_EQ(all[0]["body"], R"({"account":"值班员","password":"x"})");
    auto headers = all[0]["headers"];
    // Each header is a two-element array of name and value. The braces build such an array here,
    // because an object would need pairs inside them.
    EXPECT_NE(std::find(headers.begin(), headers.end(), Json{"Content-Type", "text/html"}), headers.end());

    post("/_sim/log/clear", "");
    EXPECT_TRUE(sim->requests().empty());
}

TEST_F(ControlTest, SeedAndResetReplaceTheCarParks) {
    auto seed = testSeed();
    seed["parkinglots"][0]["remainSpaces"] = 3;
    ASSERT_EQ(post("/_sim/seed", seed.dump()).json()["code"], 0);
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", lotBody()).json()["data"]["remainSpaceNum"], 3);
    post("/parkinglotapi/spaceupdate", R"({"parkinglotId":"10086","space":7,"token":"tok-demo"})");
    // Reset goes back to the most recent seed, so the count returns to the seeded 3 and not to the
    // 7 just set.
    post("/_sim/reset", "");
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", lotBody()).json()["data"]["remainSpaceNum"], 3);

    for (const char* bad :
         {"not json", R"({"parkinglots":{}})", R"({"parkinglots":[{"id":""}]})",
          R"({"parkinglots":[{"id":"1","accounts":[{"account":"a"}],"monthCards":[{"plates":[]}]}]})"}) {
        EXPECT_EQ(post("/_sim/seed", bad).status, 400) << bad;
    }
    // A refused seed must leave the present car parks as they were: the count is still 3 after all
    // four attempts.
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", lotBody()).json()["data"]["remainSpaceNum"], 3);
}

TEST_F(ControlTest, UnknownPathsAndMalformedRequestsGetEnvelopes) {
    auto unknown = post("/parkinglotapi/nothing", lotBody());
    // An unknown path is reported twice, in the HTTP status and in the envelope's code, so either
    // can be relied on.
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["code"], 404);
    // An empty body, bytes that are not valid UTF-8, and valid JSON that is an array instead of an
    // object all end in code 400.
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", "").json()["code"], 400);
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", "\xff\xfe{").json()["code"], 400);
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", "[1,2]").json()["code"], 400);
}

} // namespace
} // namespace corvel::cloudsim::test
