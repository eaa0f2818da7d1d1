// SPDX-License-Identifier: GPL-3.0-or-later
// Payments and owners: payment follow-up, work orders, cash charges, shift totals, monthly-card
// lookup, space clearing and a plate's last record.
#include "cloudsim/endpoints.h"

#include "platform/code_page.h"

#include <sstream>

namespace corvel::cloudsim {
namespace {

// Lets a booth follow the payment of a stay, take cash, clear spaces and look up cards and last
// records, and lets payOnline settle a stay. The handlers first get the car park and account from
// lotCaller. Cash, clearing and online payment at the exit end the stay through leave, while
// online payment for a car still inside only marks it paid, and exitCar ends it later. Cash and
// online payments both add to the car park's total, but only cash adds to the worker's.
bool paidOnline(const Passage& passage) {
    return passage.payMethod == "online";
}

// The length is fixed once the car is out; until then it grows with the clock.
std::int64_t stayMinutes(const Passage& passage, TimePoint now) {
    return minutesBetween(passage.inTime, passage.outTime.value_or(now));
}

/// The stay named by the request's "inoutid" while a booth may still follow its payment. nullptr
/// with `failure` set when the request is refused, or, with `stopCode`, when the stay is unknown
/// (`unknownMessage`) or ended without an online payment (`endedMessage`).
const Passage* followedStay(const SimRequest& request, SimEnv& env, Reply& failure, int stopCode,
                            const char* unknownMessage, const char* endedMessage) {
    std::string inoutid;
    // When this refuses the request, failure already holds its envelope and stopCode is not used.
    auto caller = lotCaller(request, env, failure, {{"inoutid", &inoutid}});
    if (!caller) {
        return nullptr;
    }
    const Passage* passage = caller->lot->passageById(inoutid);
    // A stay that ended with an online payment is still returned, because a car waiting at the
    // exit leaves in the same step that pays. Otherwise the booth's next query would miss the
    // payment.
    if (passage == nullptr || (passage->state == PassageState::Left && !paidOnline(*passage))) {
        failure = failReply(stopCode, passage == nullptr ? unknownMessage : endedMessage);
        return nullptr;
    }
    return passage;
}

Reply inoutDetail(const SimRequest& request, SimEnv& env) {
    Reply failure;
    // 100 tells the booth to stop following: the stay is unknown or ended without an online payment.
    const Passage* passage = followedStay(request, env, failure, 100, "记录不存在", "车辆已离场");
    if (passage == nullptr) {
        return failure;
    }
    return okReply({{"pstatus", paidOnline(*passage) ? 2 : 1},
                    {"inoutid", passage->id},
                    {"plate", passage->plate},
                    {"amount", moneyJson(passage->amountCents)}});
}

Reply orderDetail(const SimRequest& request, SimEnv& env) {
    Reply failure;
    // 200 tells the booth to stop polling the order.
    const Passage* passage = followedStay(request, env, failure, 200, "订单不存在", "订单已关闭");
    if (passage == nullptr) {
        return failure;
    }
    const bool paid = paidOnline(*passage);
    // Once paid, the sum received is shown, before that the sum due. A pay_status of 2 means paid
    // online, 1 not.
    return okReply({{"pay_status", paid ? 2 : 1},
                    {"car_license_plate", passage->plate},
                    {"parking_in_out_id", passage->id},
                    {"fee_total", moneyJson(paid ? passage->paidCents : passage->amountCents)}});
}

Reply hallPop(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::string inoutid;
    std::string formType;
    auto caller = lotCaller(request, env, failure, {{"inoutid", &inoutid}, {"formType", &formType}});
    if (!caller) {
        return failure;
    }
    Passage* passage = caller->lot->passageById(inoutid);
    if (passage == nullptr) {
        return failReply(kCodeRefused, "记录不存在");
    }
    const TimePoint now = env.state.now();
    const auto minutes = stayMinutes(*passage, now);
    // A car still inside has no amount set yet, so its fee is worked out up to now. In the other
    // states the amount stored earlier is used and no longer grows.
    auto amount = passage->state == PassageState::Inside
                      ? caller->lot->feeCents(minutes, caller->lot->classify(passage->plate, now).carType)
                      : passage->amountCents;
    return okReply({{"hour", durationText(minutes)},
                    {"plate", passage->plate},
                    {"inTime", formatTime(passage->inTime)},
                    {"amount", moneyText(amount)}});
}

Reply workerAmount(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::string formType;
    auto caller = lotCaller(request, env, failure, {{"formType", &formType}});
    if (!caller) {
        return failure;
    }
    // An account that has taken no cash has no entry and answers 0; find does not create one.
    auto it = caller->lot->workerCents.find(caller->account->name);
    return okReply(moneyText(it == caller->lot->workerCents.end() ? 0 : it->second));
}

// The booth sends this body in the system code page but carries the plate as its UTF-8 bytes. When
// the body as a whole had to be read in the code page, those bytes came out as code-page
// characters; turning them back gives the plate.
std::string plateCarriedAsUtf8(const std::string& plate, const CodePage& codePage) {
    try {
        std::string bytes = codePage.fromUtf8(plate);
        // Bytes that differ from the text and form valid UTF-8 are taken as the real plate. A
        // plate in plain ASCII normally comes back unchanged and is returned as it was, as is one
        // that cannot be converted.
        if (bytes != plate && isValidUtf8(bytes)) {
            return bytes;
        }
    } catch (const CodePageError&) {
    }
    return plate;
}

Reply manualOut(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::string amountText;
    std::string op;
    std::string plate;
    auto caller = lotCaller(request, env, failure, {{"amount", &amountText}, {"op", &op}, {"plate", &plate}});
    if (!caller) {
        return failure;
    }
    // Parsed before the stay is looked up, so a malformed amount changes nothing.
    auto amount = parseMoney(amountText);
    if (!amount) {
        return failReply(kCodeBadRequest, "收费金额格式不正确：" + amountText);
    }
    ParkingLot& lot = *caller->lot;
    Passage* passage = lot.openPassage(plate);
    // The restored plate is tried only when the plate as received has no open stay, so a plate
    // that was read correctly is never altered.
    if (passage == nullptr) {
        passage = lot.openPassage(plateCarriedAsUtf8(plate, env.codePage));
    }
    if (passage == nullptr) {
        return failReply(kCodeRefused, "未找到该车辆的在场记录");
    }
    // The sum is the one the booth sent, not the tariff's fee. A charge of 1500 cents is stored
    // with the stay and added to both the worker's total and the car park's.
    passage->paidCents = *amount;
    passage->worker = caller->account->name;
    leave(lot, *passage, env.state.now(), "cash");
    lot.workerCents[caller->account->name] += *amount;
    lot.collectedCents += *amount;
    return okReply("", "收费放行成功");
}

Reply monthCardInfo(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::string plate;
    auto caller = lotCaller(request, env, failure, {{"plate", &plate}});
    if (!caller) {
        return failure;
    }
    ParkingLot& lot = *caller->lot;
    const MonthCard* card = lot.cardFor(plate);
    if (card == nullptr) {
        return failReply(kCodeRefused, "未查询到该车牌的月卡信息");
    }
    std::string plates;
    int inside = 0;
    for (const auto& p : card->plates) {
        plates += (plates.empty() ? "" : ",") + p;
        // Counts the card's plates that have an open stay, which may exceed its spaces: two cars
        // inside on a card with one space read as 2 of 1.
        inside += lot.openPassage(p) != nullptr ? 1 : 0;
    }
    return okReply(
        {{"user_name", card->userName},
         {"address", card->address},
         {"car_license_plates", plates},
         {"expire_format", card->expire},
         {"contact_phone", card->phone},
         {"inrecordv", "在场" + std::to_string(inside) + "辆/车位" + std::to_string(card->spaces) + "个"},
         {"car_pay_type", card->payType}});
}

// The booth may send the plates of a whole card, separated by commas.
Reply clearSpace(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::string plates;
    auto caller = lotCaller(request, env, failure, {{"plate", &plates}});
    if (!caller) {
        return failure;
    }
    int cleared = 0;
    std::stringstream list(plates);
    // "A,B" clears A and then B. The pieces are not trimmed, so a space after the comma becomes
    // part of the plate. Plates without an open stay are passed over, and the reply is a success
    // even when none was cleared.
    for (std::string plate; std::getline(list, plate, ',');) {
        if (Passage* passage = caller->lot->openPassage(plate)) {
            leave(*caller->lot, *passage, env.state.now(), "cleared");
            ++cleared;
        }
    }
    return okReply(cleared, cleared > 0 ? "清除占位成功" : "该车辆没有占位");
}

Reply plateLastInfo(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::string plate;
    auto caller = lotCaller(request, env, failure, {{"plate", &plate}});
    if (!caller) {
        return failure;
    }
    ParkingLot& lot = *caller->lot;
    Passage* passage = lot.lastPassage(plate);
    if (passage == nullptr) {
        return failReply(kCodeRefused, "无该车牌的记录");
    }
    const TimePoint now = env.state.now();
    const CarKind kind = lot.classify(plate, now);
    // The sum paid is preferred, and the sum due stands in when nothing was paid. The car type and
    // card come from how the plate is classified now, not from the time of the stay, and the exit
    // time is empty while the car is inside.
    return okReply(
        {{"inTimeF", formatTime(passage->inTime)},
         {"outTimeF", passage->outTime ? formatTime(*passage->outTime) : ""},
         {"feeTotal", moneyText(passage->paidCents > 0 ? passage->paidCents : passage->amountCents)},
         {"hour", durationText(stayMinutes(*passage, now))},
         {"carType", carTypeName(kind.carType)},
         {"expire_format", kind.card != nullptr ? kind.card->expire : ""}});
}

} // namespace

// Searches the car parks in turn; the first one that knows the stay decides the answer.
bool payOnline(SimState& state, const std::string& inoutid) {
    for (auto& [id, lot] : state.lots) {
        Passage* passage = lot.passageById(inoutid);
        if (passage == nullptr) {
            continue;
        }
        const TimePoint now = state.now();
        if (passage->state == PassageState::AwaitingPayment) {
            // The amount was fixed when the car reached the exit, so time spent waiting there adds
            // nothing.
            passage->paidCents = passage->amountCents;
            leave(lot, *passage, now, "online");
        } else if (passage->state == PassageState::Inside) {
            // The fee is fixed at the moment of payment. The stay remains open in the Paid state,
            // which exitCar later lets out without pricing it again.
            auto fee = lot.feeCents(stayMinutes(*passage, now), lot.classify(passage->plate, now).carType);
            passage->amountCents = fee;
            passage->paidCents = fee;
            passage->state = PassageState::Paid;
            passage->payMethod = "online";
        } else {
            // The stay is already paid or over. Returning here keeps a second payment from being
            // added to the car park's total.
            return false;
        }
        lot.collectedCents += passage->paidCents;
        return true;
    }
    return false;
}

void addPaymentRoutes(Routes& routes) {
    routes["/parkinglotapi/inoutdetail"] = inoutDetail;
    routes["/parkinglotapi/orderdetail"] = orderDetail;
    routes["/parkinglotapi/hallpop"] = hallPop;
    routes["/parkinglotapi/getworkeramount"] = workerAmount;
    routes["/parkinglotapi/manualdoout"] = manualOut;
    routes["/parkinglotapi/getmonthcardinfo"] = monthCardInfo;
    routes["/parkinglotapi/clearspace"] = clearSpace;
    routes["/parkinglotapi/platelastinfo"] = plateLastInfo;
}

} // namespace corvel::cloudsim
