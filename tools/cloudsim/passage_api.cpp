// SPDX-License-Identifier: GPL-3.0-or-later
// Passages: entry and exit reports, picture upload, the fee query and the barrier endpoint.
#include "cloudsim/endpoints.h"

#include <algorithm>

namespace corvel::cloudsim {
namespace {

// Handles cars passing the lanes. Entry and exit reports share one routine that checks the request
// and then calls enterCar or exitCar, which open, price or end a stay in the car park's passages
// and say whether the barrier opens. The fee query prices the same open stay without changing it,
// and the barrier endpoint can release a car that exitCar left waiting for payment. Pictures go
// into the shared state under a random name, from which they are served again.
constexpr auto kRepeatWindow = std::chrono::seconds(5);
constexpr std::size_t kImagesKept = 200;
constexpr std::size_t kGateEventsKept = 1000;

// These kinds are kept out when the car park is full and are marked with lane_type 201 when they
// leave with nothing to pay. Other kinds may enter a full car park.
bool paysAtExit(int carType) {
    return carType == kCarTemporary || carType == kCarOwnerTemp || carType == kCarVisitor;
}

std::string trimmed(std::string text) {
    auto first = text.find_first_not_of(" \t\r\n");
    auto last = text.find_last_not_of(" \t\r\n");
    // Testing first is enough: a blank text has neither position, and substr with npos as its
    // start would throw.
    return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

// Adds nothing for a car without a card or for a visitor. The value of remain_month is a number of
// days.
void addCardMembers(nlohmann::json& screen, const CarKind& kind) {
    if (kind.card == nullptr || kind.carType == kCarVisitor) {
        return;
    }
    screen["month_car"] = kind.carType;
    if (kind.carType == kCarMonthly) {
        screen["remain_month"] = kind.remainDays;
    }
}

// Body, members, token, lane, plate and repeat are checked in this order, and no stay is touched
// until all have passed.
Reply report(const SimRequest& request, SimEnv& env, bool exit) {
    Reply failure;
    auto body = objectBody(request, env, failure);
    if (!body) {
        return failure;
    }
    BodyReader in(*body);
    std::string token = in.text("token");
    std::string parkinglotId = in.id("parkinglotId");
    std::string sn = in.text("sn");
    std::string plate = trimmed(in.text("plate"));
    std::string image = in.optionalText("image");
    in.optionalText("isManual");
    in.optionalText("clientWork");
    if (body->contains("colorType")) {
        in.integer("colorType");
    }
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    auto caller = authorize(env, token, &parkinglotId, failure);
    if (!caller) {
        return failure;
    }
    ParkingLot& lot = *caller->lot;
    const Lane* lane = lot.laneBySn(sn);
    if (lane == nullptr) {
        return failReply(500, "设备未登记：" + sn);
    }
    if (plate.empty()) {
        return failReply(500, "车牌号为空");
    }
    const TimePoint now = env.state.now();
    // The times are kept per car park and shared by both directions, so an exit report 3 seconds
    // after the entry is refused too. A refused report does not renew the time: of reports at 0, 3
    // and 5 seconds, the second is refused and the third accepted.
    if (auto last = lot.lastReport.find(plate);
        last != lot.lastReport.end() && now - last->second < kRepeatWindow) {
        return failReply(100, "同一车牌连续识别太快，请5秒后再试");
    }
    lot.lastReport[plate] = now;
    auto result = exit ? exitCar(env.state, lot, *lane, plate, false)
                       : enterCar(env.state, lot, *lane, plate, image, false);
    return {200, envelope(result.code, result.message, result.data), kJsonType};
}

Reply incar(const SimRequest& request, SimEnv& env) {
    return report(request, env, false);
}
Reply outcar(const SimRequest& request, SimEnv& env) {
    return report(request, env, true);
}

const FormPart* part(const SimRequest& request, const std::string& name) {
    auto it = std::find_if(request.parts.begin(), request.parts.end(),
                           [&](const FormPart& p) { return p.name == name; });
    return it == request.parts.end() ? nullptr : &*it;
}

Reply upload(const SimRequest& request, SimEnv& env) {
    const FormPart* file = part(request, "file");
    const FormPart* token = part(request, "token");
    const FormPart* parkinglotId = part(request, "parkinglotId");
    if (request.parts.empty()) {
        return failReply(kCodeBadRequest, "请求应为multipart表单");
    }
    if (file == nullptr || file->content.empty() || token == nullptr || parkinglotId == nullptr) {
        return failReply(kCodeBadRequest, "缺少图片、token或parkinglotId");
    }
    Reply failure;
    if (!authorize(env, token->content, &parkinglotId->content, failure)) {
        return failure;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 24; ++i) {
        // The low four bits pick one hex digit, so the name has 24 digits before its extension.
        name += kHex[env.state.random() & 15];
    }
    name += ".jpg";
    env.state.images[name] = {file->content, file->contentType.empty() ? "image/jpeg" : file->contentType};
    // imageOrder remembers the order of arrival and must change together with images. Storing
    // picture 201 drops the first one, whose address then answers 404.
    env.state.imageOrder.push_back(name);
    // Pictures are kept in memory; the oldest go so a long benchmark cannot exhaust it.
    while (env.state.imageOrder.size() > kImagesKept) {
        env.state.images.erase(env.state.imageOrder.front());
        env.state.imageOrder.erase(env.state.imageOrder.begin());
    }
    return okReply(env.baseUrl + "/images/" + name, "上传成功");
}

Reply image(const SimRequest& request, SimEnv& env) {
    // Whatever follows the prefix is the picture's name, so the path must be at least as long as
    // the prefix; substr throws on a shorter one.
    auto it = env.state.images.find(request.path.substr(std::string("/images/").size()));
    if (it == env.state.images.end()) {
        return {404, envelope(kCodeNotFound, "图片不存在"), kJsonType};
    }
    return {200, it->second.bytes, it->second.contentType};
}

// The program sends no token with the fee query; the car park and lane ids must still match.
Reply feeQuery(const SimRequest& request, SimEnv& env) {
    ParkingLot* lot = env.state.lot(request.param("parkinglotId"));
    if (lot == nullptr) {
        return failReply(kCodeNotFound, "车场不存在");
    }
    const Lane* lane = lot->laneById(request.param("parkinglotLaneId"));
    if (lane == nullptr) {
        return failReply(kCodeNotFound, "车道不存在");
    }
    std::string plate = trimmed(request.param("plate"));
    if (plate.empty()) {
        return failReply(kCodeBadRequest, "车牌号为空");
    }
    Passage* passage = lot->openPassage(plate);
    // A car that is not inside is no error for this query: the reply is a success with empty data.
    if (passage == nullptr) {
        return okReply("", "无在场记录");
    }
    const TimePoint now = env.state.now();
    const auto minutes = minutesBetween(passage->inTime, now);
    const CarKind kind = lot->classify(plate, now);
    const bool paid = passage->state == PassageState::Paid;
    const auto fee = paid ? 0 : lot->feeCents(minutes, kind.carType);
    // The discount is what the car saves against the temporary tariff: 1000 cents at that tariff
    // and 600 at its own give 400. A stay already paid shows 0 for both the fee and the discount.
    const auto discount = paid ? 0 : lot->feeCents(minutes, kCarTemporary) - fee;
    return okReply({{"plate", plate},
                    {"hour", durationText(minutes)},
                    {"fee", moneyJson(fee)},
                    {"amount", moneyText(fee)},
                    {"discount", moneyJson(discount)},
                    {"allamount", moneyText(lot->collectedCents)},
                    {"op_type", kind.carType == kCarVisitor ? 2 : 0},
                    {"inoutid", passage->id},
                    {"carType", kind.carType},
                    {"deviceSn", lane->sn},
                    {"laneName", lane->laneName},
                    {"inTime", formatTime(passage->inTime)}});
}

// Both body forms reach here: {"token","sn","status":0} assembled, or all-text members written.
Reply gate(const SimRequest& request, SimEnv& env) {
    Reply failure;
    auto body = objectBody(request, env, failure);
    if (!body) {
        return failure;
    }
    BodyReader in(*body);
    std::string token = in.text("token");
    std::string sn = in.text("sn");
    auto status = in.integer("status");
    std::string plate = trimmed(in.optionalText("plate"));
    // Stays unset when the member is absent, so authorize gets a null pointer and the car park is
    // the one it finds for the token.
    std::optional<std::string> parkinglotId;
    if (body->contains("parkinglotId")) {
        parkinglotId = in.id("parkinglotId");
    }
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    auto caller = authorize(env, token, parkinglotId ? &*parkinglotId : nullptr, failure);
    if (!caller) {
        return failure;
    }
    ParkingLot& lot = *caller->lot;
    if (lot.laneBySn(sn) == nullptr) {
        return failReply(kCodeNotFound, "设备未登记：" + sn);
    }
    if (status != 0 && status != 1) {
        return failReply(kCodeBadRequest, "status只能是0(开闸)或1(关闸)");
    }
    const TimePoint now = env.state.now();
    // Recorded for opening and closing alike, before any stay is released. Beyond 1000 entries the
    // oldest is dropped.
    env.state.gates.push_back({lot.id, sn, static_cast<int>(status), plate, request.path, now});
    if (env.state.gates.size() > kGateEventsKept) {
        env.state.gates.erase(env.state.gates.begin());
    }
    // Opening for a named car that still owes its fee releases it free of charge.
    if (Passage* passage = plate.empty() ? nullptr : lot.openPassage(plate);
        status == 0 && passage != nullptr && passage->state == PassageState::AwaitingPayment) {
        passage->worker = caller->account->name;
        leave(lot, *passage, now, "free");
    }
    // The service accepts a barrier command with the bare text 1, not with an envelope.
    return {200, "1", kTextType};
}

} // namespace

PassageResult enterCar(SimState& state, ParkingLot& lot, const Lane& lane, const std::string& plate,
                       const std::string& image, bool manual) {
    const TimePoint now = state.now();
    const CarKind kind = lot.classify(plate, now);
    if (Passage* earlier = lot.openPassage(plate)) {
        // A car cannot be inside twice: the older stay ends unpaid and the new one counts.
        leave(lot, *earlier, now, "replaced");
    }
    // Read after a replaced stay has given back its space and before the new one takes it. With
    // one space left the car is let in, and only the next one finds the car park full.
    const bool full = lot.remainSpaces == 0;
    Passage passage;
    passage.id = state.newPassageId();
    passage.plate = plate;
    passage.inLaneSn = lane.sn;
    passage.inTime = now;
    passage.image = image;
    passage.manual = manual;
    lot.takeSpace();
    nlohmann::json screen = {{"plate", plate},
                             {"inoutid", passage.id},
                             {"inTime", formatTime(now)},
                             {"parkinglot_lane_id", lane.laneId}};
    addCardMembers(screen, kind);
    // The move empties the passage, so the screen members that use its id are built before this.
    lot.passages.push_back(std::move(passage));
    // The stay has been recorded by now, whichever way this turns out. In a full car park a
    // temporary car gets a closed barrier, a monthly one an open barrier.
    const bool open = !(full && paysAtExit(kind.carType));
    return {kCodeOk, open ? "欢迎光临" : "车位已满", {{"open", open}, {"screen", screen}}};
}

PassageResult exitCar(SimState& state, ParkingLot& lot, const Lane& lane, const std::string& plate,
                      bool manual) {
    const TimePoint now = state.now();
    const CarKind kind = lot.classify(plate, now);
    nlohmann::json screen = {{"plate", plate}, {"parkinglot_lane_id", lane.laneId}};
    Passage* passage = lot.openPassage(plate);
    // A car with no open stay is let out, with nothing charged and no stay changed.
    if (passage == nullptr) {
        screen["lane_type"] = 201;
        return {kCodeOk, "无入场记录", {{"open", true}, {"screen", screen}}};
    }
    const auto minutes = minutesBetween(passage->inTime, now);
    screen["min"] = minutes;
    screen["inoutid"] = passage->id;
    screen["inTime"] = formatTime(passage->inTime);
    addCardMembers(screen, kind);
    // Set before the outcome is known, so a car that has to wait already carries its exit lane
    // when payOnline or the barrier endpoint ends the stay later. The manual mark stays once
    // either end was manual.
    passage->outLaneSn = lane.sn;
    passage->manual = passage->manual || manual;
    // Tested before the fee is worked out, so minutes spent inside after paying online are not
    // charged.
    if (passage->state == PassageState::Paid) {
        screen["lane_type"] = 200;
        leave(lot, *passage, now, "online");
        return {kCodeOk, "已缴费，一路顺风", {{"open", true}, {"screen", screen}}};
    }
    const auto fee = lot.feeCents(minutes, kind.carType);
    if (fee == 0) {
        if (paysAtExit(kind.carType)) {
            screen["lane_type"] = 201;
        }
        // The empty pay method marks a stay that ended with nothing owed.
        leave(lot, *passage, now, "");
        return {kCodeOk, "一路顺风", {{"open", true}, {"screen", screen}}};
    }
    // payOnline and the barrier endpoint act on this state and payOnline takes this amount, so
    // both are set together. If the car is reported at the exit again while it waits, the fee is
    // worked out anew and replaces the old amount.
    passage->state = PassageState::AwaitingPayment;
    passage->amountCents = fee;
    screen["amount"] = moneyJson(fee);
    return {kCodeOk, "请缴费" + moneyText(fee) + "元", {{"open", false}, {"screen", screen}}};
}

void addPassageRoutes(Routes& routes) {
    routes["/parkinglotapi/incar"] = incar;
    routes["/parkinglotapi/outcar"] = outcar;
    routes["/parkinglotapi/upload"] = upload;
    routes["/images/"] = image;
    routes["/pay/parkinglotshow2"] = feeQuery;
    routes["/parkinglotapi/gate"] = gate;
}

} // namespace corvel::cloudsim
