// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

#include "platform/code_page.h"

#include <functional>

namespace corvel::cloudsim::test {
namespace {

using Json = nlohmann::json;

// Follows what a parked car owes through exit, online payment and cash charge, and checks what the
// owner queries report afterwards. Rows of this type are posted in order to one simulator, with
// lotBody adding the car park and token to their members, so a charge or a clearing in one row
// decides what later rows must answer. Payments go by the inoutid that an exit report hands out,
// while cash charges and owner queries go by plate.
struct Step {
    const char* name;
    std::string path;
    Json members; // added to parkinglotId and token
    int code;
    std::function<void(const Json& data)> check = [](const Json&) {};
};

class PaymentTest : public SimFixture {
protected:
    // Reports the car at the exit lane and returns the inoutid of its open fee. Use it just for a
    // car that owes: if the reply has no inoutid, converting the missing value to a string throws.
    std::string exitOwing(const std::string& plateEscaped) {
        auto reply =
            post("/parkinglotapi/outcar?from=pc",
                 R"({"clientWork":"on","colorType":1,"image":"","isManual":"9","parkinglotId":"10086",)"
                 R"("plate":")" +
                     plateEscaped + R"(","sn":"sn-out-1","token":"tok-demo"})");
        return reply.json()["data"]["screen"]["inoutid"];
    }
};

TEST_F(PaymentTest, FollowUpSeesOnlinePaymentsAndCashCharges) {
    // Both cars get their ids before the table is built, because the rows copy them. This one
    // stays unpaid through the whole table and is paid online after it; the visitor is charged in
    // cash inside it.
    const std::string owing = exitOwing("\\u4eacB65432");
    const std::string visitor = exitOwing("\\u4eacV00001");
    ASSERT_FALSE(owing.empty());
    // The accepted cash charge splits the table. After it the visitor's id gives 100 and 200, the
    // same codes as an id that does not exist, and a second charge for the plate gives 1 because
    // the stay is over. The shift total is 15 since the refused charges of 5 do not count.
    const std::vector<Step> steps = {
        {"not yet paid",
         "/parkinglotapi/inoutdetail",
         {{"inoutid", owing}},
         0,
         [](const Json& d) { EXPECT_EQ(d["pstatus"], 1); }},
        {"order not yet paid",
         "/parkinglotapi/orderdetail",
         {{"inoutid", owing}},
         0,
         [](const Json& d) { EXPECT_EQ(d["pay_status"], 1); }},
        {"work order pop-up",
         "/parkinglotapi/hallpop",
         {{"inoutid", visitor}, {"formType", "json"}},
         0,
         [](const Json& d) {
             EXPECT_EQ(d["plate"], "京V00001");
             // The seeded 125 minutes, which are three started hours and so cost 15 yuan.
             EXPECT_EQ(d["hour"], "2小时5分");
             EXPECT_EQ(d["amount"], "15");
         }},
        {"unknown passage", "/parkinglotapi/inoutdetail", {{"inoutid", "1"}}, 100},
        {"unknown order", "/parkinglotapi/orderdetail", {{"inoutid", "1"}}, 200},
        {"missing inoutid", "/parkinglotapi/inoutdetail", Json::object(), 400},
        {"cash charge",
         "/parkinglotapi/manualdoout",
         {{"amount", "15"}, {"op", "demo"}, {"plate", "京V00001"}},
         0},
        {"charged passage is no longer followed", "/parkinglotapi/inoutdetail", {{"inoutid", visitor}}, 100},
        {"charged passage closes its order", "/parkinglotapi/orderdetail", {{"inoutid", visitor}}, 200},
        {"charge without a stay",
         "/parkinglotapi/manualdoout",
         {{"amount", "5"}, {"op", "demo"}, {"plate", "京V00001"}},
         1},
        {"charge with a bad amount",
         "/parkinglotapi/manualdoout",
         {{"amount", "5元"}, {"op", "d"}, {"plate", "x"}},
         400},
        {"shift total",
         "/parkinglotapi/getworkeramount",
         {{"formType", "json"}},
         0,
         [](const Json& d) { EXPECT_EQ(d, "15"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto json = post(step.path, lotBody(step.members)).json();
        ASSERT_EQ(json["code"], step.code) << json.dump();
        // Called for the refused rows too, where the empty default accepts whatever data holds.
        step.check(json["data"]);
    }

    // Pays the temporary car online; the two queries below must then move from status 1 to 2 and
    // still know the id, unlike after a cash charge.
    ASSERT_EQ(post("/_sim/pay", Json{{"inoutid", owing}}.dump()).json()["code"], 0);
    auto detail = post("/parkinglotapi/inoutdetail", lotBody({{"inoutid", owing}})).json();
    EXPECT_EQ(detail["data"]["pstatus"], 2);
    auto order = post("/parkinglotapi/orderdetail", lotBody({{"inoutid", owing}})).json()["data"];
    // Compares the whole object, so an additional member in the reply would fail as well.
    // fee_total is a number here, while the pop-up's amount is a string.
    EXPECT_EQ(order, (Json{{"pay_status", 2},
                           {"car_license_plate", "京B65432"},
                           {"parking_in_out_id", owing},
                           {"fee_total", 10}}));
    // The refusal shows in the HTTP status, not in a code in the body.
    EXPECT_EQ(post("/_sim/pay", Json{{"inoutid", owing}}.dump()).status, 404) << "paid once only";
}

TEST_F(PaymentTest, CashChargeReadsAUtf8PlateInsideACodePageBody) {
    // The booth sends the operator in the code page and the plate as its UTF-8 bytes.
    const CodePage gbk;
    // The returned id is not needed, because the charge names the car by its plate.
    exitOwing("\\u4eacB65432");
    // The text mixes two encodings and is not valid UTF-8 as a whole, so it is put together by
    // hand; dumping it from a JSON object would throw.
    std::string body = R"({"amount":"10","op":")" + gbk.fromUtf8("值班员") +
                       R"(","parkinglotId":"10086","plate":"京B65432","token":"tok-demo"})";
    // Code 0 also shows that the plate was read correctly: a plate without a stay would give 1.
    EXPECT_EQ(post("/parkinglotapi/manualdoout", body).json()["code"], 0);
}

TEST_F(PaymentTest, OwnerEndpointsFindCardsAndRecords) {
    // Lets the monthly car in first, which gives the card a car inside and the plate a last
    // record.
    post(
        "/parkinglotapi/incar?from=pc",
        R"({"parkinglotId":"10086","plate":"\u4eacA12345","sn":"sn-in-1","token":"tok-demo","colorType":1})");
    // The clearing takes a comma-separated list and answers with the number of stays it ended: 2
    // for the car that just entered and the seeded one, then 0 when repeated. The last record is
    // read before and after, so these rows must keep their order.
    const std::vector<Step> steps = {
        {"monthly card",
         "/parkinglotapi/getmonthcardinfo",
         {{"plate", "京A12345"}},
         0,
         [](const Json& d) {
             EXPECT_EQ(d["user_name"], "张三");
             EXPECT_EQ(d["car_license_plates"], "京A12345");
             EXPECT_EQ(d["car_pay_type"], 1);
             EXPECT_EQ(d["expire_format"], "2099-12-31");
             EXPECT_EQ(d["contact_phone"], "13800000000");
             // One car inside on a card with one space; without the entry above, no car would be
             // counted.
             EXPECT_EQ(d["inrecordv"], "在场1辆/车位1个");
         }},
        {"no card", "/parkinglotapi/getmonthcardinfo", {{"plate", "京Z0"}}, 1},
        {"last record",
         "/parkinglotapi/platelastinfo",
         {{"plate", "京A12345"}},
         0,
         [](const Json& d) {
             // Empty as long as the car is inside; after the clearing it must be filled.
             EXPECT_EQ(d["outTimeF"], "");
             EXPECT_EQ(d["carType"], "月租车");
             EXPECT_EQ(d["expire_format"], "2099-12-31");
         }},
        {"no record", "/parkinglotapi/platelastinfo", {{"plate", "京Z0"}}, 1},
        {"clear the card's spaces",
         "/parkinglotapi/clearspace",
         {{"plate", "京A12345,京B65432"}},
         0,
         [](const Json& d) { EXPECT_EQ(d, 2); }},
        {"nothing left to clear",
         "/parkinglotapi/clearspace",
         {{"plate", "京A12345"}},
         0,
         [](const Json& d) { EXPECT_EQ(d, 0); }},
        {"cleared car has left",
         "/parkinglotapi/platelastinfo",
         {{"plate", "京A12345"}},
         0,
         [](const Json& d) { EXPECT_NE(d["outTimeF"], ""); }},
        {"plate of the wrong type", "/parkinglotapi/clearspace", {{"plate", 5}}, 400},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto json = post(step.path, lotBody(step.members)).json();
        ASSERT_EQ(json["code"], step.code) << json.dump();
        step.check(json["data"]);
    }
    // This token is valid but belongs to the other car park, hence 403 and not the 401 of an
    // unknown token.
    EXPECT_EQ(
        post("/parkinglotapi/getmonthcardinfo", lotBody({{"plate", "京A12345"}}, kOtherToken)).json()["code"],
        403);
}

} // namespace
} // namespace corvel::cloudsim::test
