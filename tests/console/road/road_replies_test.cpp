// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/road_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

const CodePage kGbk("GBK");

// The four rows a board is expected to show: only the first depends on the car, the other three
// are fixed.
std::vector<std::string> board(std::string first) {
    return {std::move(first), "自助停车", "一车一杆", "减速慢行"};
}

// The number of lanes decides how an unpaid exit is followed up: with 2 lanes the decision starts
// the timer, with 3 it asks for the pop-up. The fee of 6 is the amount already known for the car,
// which shows up as paidadmount when the cloud opens without naming an amount.
PassageEvent exitEvent(std::size_t laneListSize = 2) {
    PassageEvent event;
    event.lane = 2;
    event.plate = "京A12345";
    event.sn = "sn-out-1";
    event.exitDirection = true;
    event.exitLane = true;
    event.fee = 6;
    event.laneListSize = laneListSize;
    return event;
}

// Starts from the exit event, so the plate stays the same, and turns everything that marks an exit
// back, the fee included.
PassageEvent entryEvent() {
    PassageEvent event = exitEvent();
    event.lane = 1;
    event.exitDirection = false;
    event.exitLane = false;
    event.fee = 0;
    return event;
}

// The defaults all mean "nothing happens", so a row lists only what its reply should cause. A row
// that ends after the status expects no kind, no barrier, no board text and no follow-up.
struct ReplyCase {
    std::string name{};
    std::string reply{};
    PassageEvent event{};
    std::string status{};
    std::string kind{};
    bool open = false;
    std::optional<LaneMessage> display{};
    std::optional<std::string> pubfee{};
    std::optional<std::string> paidadmount{};
    // Empty when the exit must not be followed; otherwise the id the decision has to carry on as
    // payInoutId.
    std::optional<std::string> followInoutId{};
    bool popup = false;
    bool inoutTimer = false;
};

TEST(PassageDecision, ActsOnTheReportReplyAsTheCloudAnswers) {
    // The minutes are split into hours and minutes: 125 gives 2小时5分钟 and 65 gives 1小时5分钟. A card
    // with 0 days left loses the day count, and "min" inside "admin" must not be read as a stay,
    // so that row shows 0小时0分钟. Code 100 has a text of its own, code 500 passes the cloud's
    // message on, and code 401 or cut-off JSON leaves the status empty.
    const std::vector<ReplyCase> cases = {
        {"open with 125 minutes", R"({"code":0,"message":"","data":{"open":true,"screen":{"min":125}}})",
         exitEvent(), "京A12345临时车停车2小时5分钟,免费", "临时车", true,
         LaneMessage{board("京A12345临时车,欢迎下次光临"), "京A12345临时车,欢迎下次光临"},
         "京A12345临时车停车2小时5分钟,免费", "6", std::nullopt},
        {"pay 6 yuan after 65 minutes, 2 lanes",
         R"({"code":0,"message":"","data":{"open":false,"screen":{"min":65,"amount":6,"inoutid":"88"}}})",
         exitEvent(2), "京A12345临时车停车1小时5分钟,缴费6元", "临时车", false,
         LaneMessage{board("京A12345临时车,停车1小时5分钟,请缴费6元"),
                     "京A12345临时车,停车1小时5分钟,请缴费6元"},
         "京A12345临时车停车1小时5分钟,缴费6元", "6", "88", false, true},
        {"pay 6 yuan after 65 minutes, 3 lanes",
         R"({"code":0,"message":"","data":{"open":false,"screen":{"min":65,"amount":6,"inoutid":"88"}}})",
         exitEvent(3), "京A12345临时车停车1小时5分钟,缴费6元", "临时车", false,
         LaneMessage{board("京A12345临时车,停车1小时5分钟,请缴费6元"),
                     "京A12345临时车,停车1小时5分钟,请缴费6元"},
         "京A12345临时车停车1小时5分钟,缴费6元", "6", "88", true, false},
        {"no amount", R"({"code":0,"message":"","data":{"open":false,"screen":{"min":65,"inoutid":"88"}}})",
         exitEvent(), "京A12345临时车停车1小时5分钟,缴费0元", "临时车", false,
         LaneMessage{board("欢迎下次光临"), "欢迎下次光临"}, "京A12345临时车停车1小时5分钟,缴费0元", "", "88",
         false, true},
        {"monthly card with 12 days left",
         R"({"code":0,"data":{"open":true,"screen":{"month_car":1,"remain_month":12}}})", entryEvent(),
         "月租车剩余12天", "月租车剩余12天", true,
         LaneMessage{board("京A12345月租车剩余12天,欢迎光临"), "京A12345月租车剩余12天,欢迎光临"},
         "月租车剩余12天"},
        {"monthly card with 0 days left",
         R"({"code":0,"data":{"open":true,"screen":{"month_car":1,"remain_month":0}}})", entryEvent(),
         "月租车", "月租车", true, LaneMessage{board("京A12345月租车,欢迎光临"), "京A12345月租车,欢迎光临"},
         "月租车"},
        {"min only inside another text",
         R"({"code":0,"message":"admin","data":{"open":true,"screen":{"lane_type":201}}})", exitEvent(),
         "京A12345临时车停车0小时0分钟,免费", "临时车", true,
         LaneMessage{board("京A12345临时车,欢迎下次光临"), "京A12345临时车,欢迎下次光临"},
         "京A12345临时车停车0小时0分钟,免费", "6"},
        {"paid already", R"({"code":0,"data":{"open":false,"screen":{"lane_type":200,"month_car":4}}})",
         entryEvent(), "免费车已交费", "免费车"},
        {"same plate too soon", R"({"code":100,"message":"x","data":""})", exitEvent(),
         "同一车牌连续识别太快，请5秒后再试"},
        {"failure with a text", R"({"code":500,"message":"未知相机","data":""})", exitEvent(), "未知相机"},
        {"any other code", R"({"code":401,"message":"token","data":""})", exitEvent(), ""},
        {"entry lane, barrier stays", R"({"code":0,"data":{"open":false,"screen":{"min":3,"amount":5}}})",
         entryEvent(), "临时车", "临时车"},
        {"starts like an envelope but is no JSON", R"({"code":0,"data":{"open":true)", exitEvent(), ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PassageDecision d = decidePassage(c.reply, c.event, kGbk);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.openBarrier, c.open);
        EXPECT_EQ(d.display, c.display);
        EXPECT_EQ(d.pubfee, c.pubfee);
        EXPECT_EQ(d.paidadmount, c.paidadmount);
        // Presence is compared first and the contents only when both sides have one, so a missing
        // follow-up is reported as a failure instead of an empty optional being read.
        EXPECT_EQ(d.follow.has_value(), c.followInoutId.has_value());
        if (d.follow && c.followInoutId) {
            EXPECT_EQ(d.follow->payInoutId, *c.followInoutId);
            EXPECT_EQ(d.follow->payLane, c.event.lane);
            EXPECT_EQ(d.follow->payPlate, c.event.plate);
        }
        EXPECT_EQ(d.popup.has_value(), c.popup);
        EXPECT_EQ(d.startInoutTimer, c.inoutTimer);
    }
}

TEST(PassageDecision, ThePopUpGetsTheStayOfTheExit) {
    const std::string reply =
        R"({"code":0,"data":{"open":false,"screen":{"min":65,"amount":6.5,"inoutid":"88","inTime":"2024-03-09 06:00:00"}}})";
    // Three lanes are needed here; with the default of 2 the same reply starts the timer and makes
    // no pop-up.
    const PassageDecision d = decidePassage(reply, exitEvent(3), kGbk);
    ASSERT_TRUE(d.popup);
    EXPECT_EQ(d.popup->sn, "sn-out-1");
    // The amount arrives as the number 6.5 and leaves as text, while the 65 minutes below become
    // the readable 1小时5分钟.
    EXPECT_EQ(d.popup->amount, "6.5");
    EXPECT_EQ(d.popup->inTime, "2024-03-09 06:00:00");
    EXPECT_EQ(d.popup->parkingTime, "1小时5分钟");
    EXPECT_EQ(d.popup->inoutid, "88");
    EXPECT_EQ(d.popup->lane, 2);
}

// As in ReplyCase, fields left out expect no effect: no fee, no followed exit, no timer, no pop-up
// and no error.
struct FeeCase {
    std::string name{};
    std::string reply{};
    std::string clientMode{};
    std::string label{};
    double fee = 0;
    int payKind = 0; ///< 0: the followed exit is not changed
    bool orderTime = false;
    bool hallPopup = false;
    bool error = false;
};

TEST(FeeReply, ReadsFeeCarTypeAndWorkOrder) {
    // A work order (op_type 2) splits on its fee: with 0 it asks for the hall pop-up and follows
    // nothing, with 6.25 it follows the exit as kind 2 and starts the timer. Without an hour the
    // label is 无费用, though a known car type is still added; type 9 adds no name. Client mode "x"
    // breaks off midway: the exit is already followed, but the fee stays 0 and the label lacks the
    // car type.
    const std::vector<FeeCase> cases = {
        {"worked example",
         R"({"code":0,"data":{"hour":"1小时5分","fee":6,"carType":1,"op_type":0,"inoutid":"77","allamount":"120","discount":0}})",
         "2", "1小时5分,收费:6元 |月租车", 6, 1, true},
        {"client mode 1 starts no timer",
         R"({"code":0,"data":{"hour":"1小时5分","fee":6,"carType":0,"op_type":0}})", "1",
         "1小时5分,收费:6元 |临时车", 6, 1, false},
        {"data is {}", R"({"code":0,"data":"{}"})", "2", "无费用"},
        {"empty reply", "", "2", "无费用"},
        {"garbage", "<html>", "2", "无费用"},
        {"no hour", R"({"code":0,"data":{"fee":0,"carType":6,"plate":"京A1"}})", "2", "无费用 |访客车"},
        {"work order without fee",
         R"({"code":0,"data":{"hour":"2小时","fee":0,"carType":0,"op_type":2,"inoutid":"9"}})", "2",
         "2小时,收费:0元 |临时车 |需工单确认", 0, 0, false, true},
        {"work order with fee",
         R"({"code":0,"data":{"hour":"2小时","fee":6.25,"carType":9,"op_type":2,"inoutid":"9"}})", "2",
         "2小时,收费:6.25元 |需工单确认", 6.25, 2, true},
        {"client mode not a number", R"({"code":0,"data":{"hour":"1小时","fee":6,"carType":1,"op_type":0}})",
         "x", "1小时,收费:6元", 0, 1, false, false, true},
    };
    for (const FeeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lane and plate come from the query, not from the reply, and have to turn up unchanged in
        // the followed exit below.
        const FeeOutcome out = readFeeReply(c.reply, {2, "京A12345", c.clientMode}, kGbk);
        EXPECT_EQ(out.feeLabel, c.label);
        EXPECT_DOUBLE_EQ(out.fee, c.fee);
        EXPECT_EQ(out.follow.has_value(), c.payKind != 0);
        if (out.follow) {
            EXPECT_EQ(out.follow->payKind, c.payKind);
            EXPECT_EQ(out.follow->payLane, 2);
            EXPECT_EQ(out.follow->payPlate, "京A12345");
        }
        EXPECT_EQ(out.startOrderTime, c.orderTime);
        EXPECT_EQ(out.hallPopup.has_value(), c.hallPopup);
        // Compares only whether there is an error text; its wording is left open.
        EXPECT_EQ(!out.error.empty(), c.error);
    }
}

TEST(FeeReply, DiscountAndTotalsComeWithAnHour) {
    // The discount is a number that gets wrapped into a label, while the total is already text and
    // is passed through as it came.
    const FeeOutcome out = readFeeReply(
        R"({"code":0,"data":{"hour":"1小时","fee":4,"discount":2,"allamount":"118.5","op_type":0}})",
        {1, "京B1", "2"}, kGbk);
    EXPECT_EQ(out.discountText, "优惠2元");
    EXPECT_EQ(out.allamount, "118.5");
}

TEST(Money, ShowsAsManyDecimalsAsItNeeds) {
    EXPECT_EQ(formatMoney(6), "6");
    EXPECT_EQ(formatMoney(6.5), "6.5");
    // Four decimals is the limit, with the last one rounded; trailing zeros and a bare decimal
    // point are dropped, as 6 and 6.5 show.
    EXPECT_EQ(formatMoney(0.12345), "0.1235");
    EXPECT_EQ(formatMoney(0), "0");
}

} // namespace
} // namespace corvel
