// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

#include <functional>

namespace corvel::cloudsim::test {
namespace {

using Json = nlohmann::json;

// The report body as the booth writes it: members by name, non-ASCII as \u escapes.
std::string reportBody(const std::string& sn, const std::string& plateEscaped,
                       const std::string& token = kToken) {
    return R"({"clientWork":"on","colorType":1,"image":"C:\/pic\/a.jpg","isManual":"9","parkinglotId":"10086",)"
           R"("plate":")" +
           plateEscaped + R"(","sn":")" + sn + R"(","token":")" + token + R"("})";
}

// One request in a sequence sent to a single simulator. Stays and clock time carry over from step
// to step, so moving, adding or dropping a step can change what later ones must expect.
struct Step {
    const char* name;
    // Applied before the request goes out and added to all earlier advances; 600 on an exit step
    // means the car has been inside for ten minutes when it is reported.
    int advanceSeconds;
    std::string path;
    std::string body;
    int code;
    // The empty default lets steps that expect an error code leave this member out.
    std::function<void(const Json& data)> check = [](const Json&) {};
};

class PassageTest : public SimFixture {};

TEST_F(PassageTest, EntriesAndExitsFollowTheCarPark) {
    const std::string in = "/parkinglotapi/incar?from=pc";
    const std::string out = "/parkinglotapi/outcar?from=pc";
    // Order matters: the monthly and the expired card each enter before they leave, and the
    // temporary car's stay comes from the seed. The refused steps at the end must leave the count
    // of free spaces untouched, which the last check of the test relies on.
    const std::vector<Step> steps = {
        {"temporary car owes for 65 minutes", 0, out, reportBody(kExitSn, "\\u4eacB65432"), 0,
         [](const Json& d) {
             EXPECT_EQ(d["open"], false);
             // The seeded stay began 65 minutes ago and the clock has not been moved yet.
             EXPECT_EQ(d["screen"]["min"], 65);
             // 65 minutes count as two started hours at 5 yuan each. Taking the 15 free minutes
             // off first would leave 50 minutes, one started hour, and a fee of 5.
             EXPECT_EQ(d["screen"]["amount"], 10);
             EXPECT_FALSE(d["screen"]["inoutid"].get<std::string>().empty());
             EXPECT_FALSE(d["screen"].contains("month_car"));
         }},
        {"monthly card enters", 0, in, reportBody(kEntrySn, "\\u4eacA12345"), 0,
         [](const Json& d) {
             EXPECT_EQ(d["open"], true);
             EXPECT_EQ(d["screen"]["month_car"], 1);
             // Just the sign is checked, because the months left until the card's end in 2099
             // shrink as time goes on.
             EXPECT_GT(d["screen"]["remain_month"].get<int>(), 0);
             EXPECT_FALSE(d["screen"].contains("min"));
         }},
        {"same plate within 5 s", 3, out, reportBody(kExitSn, "\\u4eacA12345"), 100},
        {"monthly card leaves free", 3, out, reportBody(kExitSn, "\\u4eacA12345"), 0,
         [](const Json& d) {
             // Two advances of 3 seconds put this exit 6 seconds after the entry, outside the 5
             // second window. The report refused at 3 seconds must not restart that window, or
             // this one would be refused too.
             EXPECT_EQ(d["open"], true);
             EXPECT_EQ(d["screen"]["month_car"], 1);
             // Six seconds round down to zero minutes.
             EXPECT_EQ(d["screen"]["min"], 0);
         }},
        {"expired card enters as a temporary car", 0, in, reportBody(kEntrySn, "\\u4eacE00001"), 0,
         [](const Json& d) { EXPECT_FALSE(d["screen"].contains("month_car")); }},
        {"temporary car leaves within the free minutes", 600, out, reportBody(kExitSn, "\\u4eacE00001"), 0,
         [](const Json& d) {
             // 600 seconds are 10 minutes, below the 15 free ones, so the gate opens without a
             // payment although the card has expired.
             EXPECT_EQ(d["open"], true);
             EXPECT_EQ(d["screen"]["lane_type"], 201);
             EXPECT_EQ(d["screen"]["min"], 10);
         }},
        {"exit without an entry", 0, out, reportBody(kExitSn, "\\u4eacZ99999"), 0,
         [](const Json& d) {
             // With no stay on record there is no time to charge for, so the car is let out
             // instead of being held at the gate.
             EXPECT_EQ(d["open"], true);
             EXPECT_EQ(d["screen"]["lane_type"], 201);
         }},
        {"unknown lane", 0, in, reportBody("sn-nowhere", "\\u4eacQ1"), 500},
        {"lane of another car park", 0, in, reportBody("sn-other", "\\u4eacQ2"), 500},
        {"unknown token", 0, in, reportBody(kEntrySn, "\\u4eacQ3", "nope"), 401},
        {"another car park's token", 0, in, reportBody(kEntrySn, "\\u4eacQ4", kOtherToken), 403},
        {"missing plate", 0, in, R"({"parkinglotId":"10086","sn":"sn-in-1","token":"tok-demo"})", 400},
        {"colour of the wrong type", 0, in,
         R"({"colorType":"blue","parkinglotId":"10086","plate":"A","sn":"sn-in-1","token":"tok-demo"})", 400},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The clock moves first, so the simulator handles the request at the new time.
        sim->advanceClock(std::chrono::seconds(step.advanceSeconds));
        auto json = post(step.path, step.body).json();
        // Stops the whole test on a wrong code, since later steps build on the state this one
        // should have left.
        ASSERT_EQ(json["code"], step.code) << json.dump();
        if (step.code == 0) {
            step.check(json["data"]);
        }
    }
    // Both cars that entered have left again; the car that still owes keeps its space.
    EXPECT_EQ(post("/parkinglotapi/parkinglotareainfo", lotBody()).json()["data"]["remainSpaceNum"], 10);
}

// The queries read the seeded stays without reporting an exit first, so these cases do not depend
// on their order.
TEST_F(PassageTest, FeeQueryAnswersForTheCarInside) {
    struct Case {
        const char* name;
        std::string query;
        int code;
        std::function<void(const Json& data)> check = [](const Json&) {};
    };
    const std::vector<Case> cases = {
        {"temporary car", "parkinglotId=10086&parkinglotLaneId=2&type=json&plate=%E4%BA%ACB65432", 0,
         [](const Json& d) {
             EXPECT_EQ(d["hour"], "1小时5分");
             EXPECT_EQ(d["fee"], 10);
             EXPECT_EQ(d["carType"], 0);
             EXPECT_EQ(d["op_type"], 0);
             // The query names lane 2, and the answer carries the serial number seeded for that
             // lane.
             EXPECT_EQ(d["deviceSn"], "sn-out-1");
             EXPECT_FALSE(d["inoutid"].get<std::string>().empty());
         }},
        {"visitor needs a work order",
         "parkinglotId=10086&parkinglotLaneId=2&type=json&plate=%E4%BA%ACV00001", 0,
         [](const Json& d) {
             EXPECT_EQ(d["op_type"], 2);
             // Taken from the visitor card in the seed, whose car_pay_type is 6.
             EXPECT_EQ(d["carType"], 6);
             // The visitor has been inside for 125 minutes, which makes three started hours at 5
             // yuan.
             EXPECT_EQ(d["fee"], 15);
             EXPECT_EQ(d["amount"], "15");
         }},
        {"car not inside", "parkinglotId=10086&parkinglotLaneId=2&type=json&plate=%E4%BA%ACZ1", 0,
         [](const Json& d) { EXPECT_EQ(d, ""); }},
        {"unknown lane", "parkinglotId=10086&parkinglotLaneId=77&type=json&plate=A", 404},
        {"unknown car park", "parkinglotId=1&parkinglotLaneId=2&type=json&plate=A", 404},
        {"no plate", "parkinglotId=10086&parkinglotLaneId=2&type=json&plate=", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = get("/pay/parkinglotshow2?" + c.query + "&discountCardId=&from=pc").json();
        ASSERT_EQ(json["code"], c.code) << json.dump();
        // Runs for error cases as well; their check is the empty default, so it does not matter
        // what data holds.
        c.check(json["data"]);
    }
}

TEST_F(PassageTest, UploadKeepsThePictureAndLogsThePartsInOrder) {
    // The length is 4 marker bytes, 7 letters and 2 end bytes. It has to be changed together with
    // the literal.
    const std::string jpeg("\xff\xd8\xff\xe0picture\xff\xd9", 13);
    // The plate is split into two literals because A is a hex digit and would otherwise be read as
    // part of the \xac escape. The order of the items is checked against the log further down.
    httplib::MultipartFormDataItems form = {
        {"file", jpeg, "a.jpg", "image/jpeg"},
        {"plate",
         "\xe4\xba\xac"
         "A1",
         "", ""},
        {"token", kToken, "", ""},
        {"parkinglotId", kLot, "", ""},
    };
    auto reply = client->Post("/parkinglotapi/upload", form);
    ASSERT_TRUE(reply);
    auto json = Json::parse(reply->body);
    ASSERT_EQ(json["code"], 0) << reply->body;
    std::string url = json["data"];
    // rfind from position 0 is a prefix test. It must hold before the next line cuts the base URL
    // off to get a path for the client.
    ASSERT_EQ(url.rfind(sim->baseUrl() + "/images/", 0), 0u);
    EXPECT_EQ(get(url.substr(sim->baseUrl().size())).body, jpeg);

    // The picture has been fetched since, so the upload is the first request in the log, not the
    // last.
    auto logged = sim->requests().front();
    ASSERT_EQ(logged.parts.size(), 4u);
    EXPECT_EQ(logged.parts[0].name, "file");
    EXPECT_EQ(logged.parts[0].contentType, "image/jpeg");
    EXPECT_EQ(logged.parts[0].content, jpeg);
    EXPECT_EQ(logged.parts[1].content, "\xe4\xba\xac"
                                       "A1");
    EXPECT_EQ(logged.parts[3].name, "parkinglotId");

    // Without its first item the form has no file part, which must give 400 even though the token
    // is valid.
    form.erase(form.begin());
    EXPECT_EQ(Json::parse(client->Post("/parkinglotapi/upload", form)->body)["code"], 400);
    // Putting the file back in front restores the indexes, so form[2] is the token again.
    form.insert(form.begin(), {"file", jpeg, "a.jpg", "image/jpeg"});
    form[2].content = "nope";
    EXPECT_EQ(Json::parse(client->Post("/parkinglotapi/upload", form)->body)["code"], 401);
}

TEST_F(PassageTest, GateAcceptsBothBodyFormsWithTheBareTextOne) {
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::string reply; // empty: an envelope with this code follows
        int code = 0;
    };
    // The first two cases are accepted and cover status as a number and as a string, with and
    // without a car park id. The other four must be refused and leave no gate entry behind.
    const std::vector<Case> cases = {
        {"literal form", "/parkinglotapi/gate?from=pc", R"({"token":"tok-demo","sn":"sn-out-1","status":1})",
         "1"},
        {"object form", "/parkinglotapi/gate",
         R"({"parkinglotId":"10086","plate":"\u4eacB65432","sn":"sn-out-1","status":"0","token":"tok-demo"})",
         "1"},
        {"unknown token", "/parkinglotapi/gate", R"({"token":"x","sn":"sn-out-1","status":0})", "", 401},
        {"unknown lane", "/parkinglotapi/gate", R"({"token":"tok-demo","sn":"sn-x","status":0})", "", 404},
        {"bad status", "/parkinglotapi/gate", R"({"token":"tok-demo","sn":"sn-out-1","status":2})", "", 400},
        {"other car park", "/parkinglotapi/gate",
         R"({"parkinglotId":"20000","sn":"sn-out-1","status":"0","token":"tok-demo"})", "", 403},
    };
    // The car owes its fee at the exit first, so the free release has something to release.
    post("/parkinglotapi/outcar?from=pc", reportBody(kExitSn, "\\u4eacB65432"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = post(c.path, c.body);
        if (!c.reply.empty()) {
            // Compares the raw text, because a success is the bare character 1 and not an envelope
            // with a code.
            EXPECT_EQ(reply.body, c.reply);
        } else {
            EXPECT_EQ(reply.json()["code"], c.code) << reply.body;
        }
    }
    auto state = sim->state();
    // Two entries for six requests: the refused ones must not be recorded.
    ASSERT_EQ(state["gates"].size(), 2u);
    EXPECT_EQ(state["gates"][0]["status"], 1);
    EXPECT_EQ(state["gates"][1]["plate"], "京B65432");
    // Before the release this query would find the seeded stay and its fee; an empty data shows
    // that the stay is over.
    auto fee =
        get("/pay/parkinglotshow2?parkinglotId=10086&parkinglotLaneId=2&type=json&plate=%E4%BA%ACB65432");
    EXPECT_EQ(fee.json()["data"], "") << "the free release ended the stay";
}

} // namespace
} // namespace corvel::cloudsim::test
