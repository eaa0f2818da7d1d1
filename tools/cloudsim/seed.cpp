// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/seed.h"

#include "cloudsim/wire.h"

namespace corvel::cloudsim {
namespace {

// Turns a JSON seed into a fresh SimState and renders a state back as JSON. Loading fills a local
// ParkingLot but also advances counters and adds accounts and tokens in the state as it goes, so a
// failure leaves that state partly filled and loadSeed discards it whole. Car parks load in
// document order, because uniqueness checks and generated ids depend on what came before. Missing
// members get fallbacks, while a member of the wrong kind either falls back too or raises a JSON
// exception that becomes the error text.
bool isMd5Hex(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Null counts as missing, but an empty string is kept. Other kinds are dumped as JSON text, so an
// id written as the number 12 reads as "12".
std::string textOf(const nlohmann::json& object, const char* name, const std::string& fallback = {}) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return fallback;
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// A number in quotes gives the fallback, and a fraction is cut, so 2.7 reads as 2.
int intOf(const nlohmann::json& object, const char* name, int fallback) {
    auto it = object.find(name);
    return it != object.end() && it->is_number() ? it->get<int>() : fallback;
}

std::int64_t centsOf(const nlohmann::json& object, const char* name, std::int64_t fallback) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) {
        return fallback;
    }
    // Adding a half before the cast rounds to the nearest cent: 4.35 * 100 lands slightly under
    // 435 in binary floating point and would otherwise be cut to 434.
    return static_cast<std::int64_t>(it->get<double>() * 100.0 + 0.5);
}

bool loadLot(const nlohmann::json& item, SimState& state, std::string& error) {
    if (!item.is_object()) {
        error = "a car park must be an object";
        return false;
    }
    ParkingLot lot;
    lot.id = textOf(item, "id");
    if (lot.id.empty() || state.lots.count(lot.id) != 0) {
        error = "every car park needs its own non-empty id";
        return false;
    }
    lot.name = textOf(item, "name");
    lot.clientmode = intOf(item, "clientmode", 0);
    lot.closegate = textOf(item, "closegate", "0");
    lot.totalSpaces = intOf(item, "totalSpaces", 100);
    // Falls back to the total, which therefore has to be read first. The stays loaded below do not
    // lower this count, so the seed has to give it with those cars already subtracted.
    lot.remainSpaces = intOf(item, "remainSpaces", lot.totalSpaces);
    if (lot.totalSpaces < 0 || lot.remainSpaces < 0 || lot.remainSpaces > lot.totalSpaces) {
        error = "car park " + lot.id + ": spaces must satisfy 0 <= remainSpaces <= totalSpaces";
        return false;
    }
    if (auto t = item.find("tariff"); t != item.end() && t->is_object()) {
        // Each member falls back to its Tariff default, so a seed may override just one of them.
        lot.tariff.freeMinutes = intOf(*t, "freeMinutes", lot.tariff.freeMinutes);
        lot.tariff.centsPerHour = centsOf(*t, "pricePerHour", lot.tariff.centsPerHour);
        lot.tariff.dailyCapCents = centsOf(*t, "dailyCap", lot.tariff.dailyCapCents);
        lot.tariff.ownerTempDiscountPercent =
            intOf(*t, "ownerTempDiscountPercent", lot.tariff.ownerTempDiscountPercent);
    }
    for (const auto& l : item.value("lanes", nlohmann::json::array())) {
        Lane lane;
        lane.sn = textOf(l, "sn");
        // Only lanes already added to this car park are compared, so two car parks may use the
        // same sn.
        if (lane.sn.empty() || lot.laneBySn(lane.sn) != nullptr) {
            error = "car park " + lot.id + ": every lane needs its own non-empty sn";
            return false;
        }
        lane.laneId = textOf(l, "laneId", std::to_string(state.nextLane));
        // Advances even when the seed names the laneId, and runs on across car parks: if the
        // second of the first three lanes brings its own id, the other two get 1 and 3.
        ++state.nextLane;
        lane.action = intOf(l, "action", 0);
        // The default name is built from action and laneId, so both must be set by now: action 1
        // with laneId 2 gives 出口2.
        lane.laneName = textOf(l, "laneName", (lane.action == 1 ? "出口" : "入口") + lane.laneId);
        lane.ip = textOf(l, "ip");
        lane.deviceModel = textOf(l, "device_model");
        lane.hkpasswd = textOf(l, "hkpasswd");
        lane.controlModel = textOf(l, "control_model");
        lot.lanes.push_back(std::move(lane));
    }
    for (const auto& c : item.value("monthCards", nlohmann::json::array())) {
        MonthCard card;
        for (const auto& plate : c.value("plates", nlohmann::json::array())) {
            // Entries that are not strings are skipped; if no plate remains, the check below
            // rejects the card.
            if (plate.is_string()) {
                card.plates.push_back(plate.get<std::string>());
            }
        }
        card.userName = textOf(c, "user_name");
        card.address = textOf(c, "address");
        card.phone = textOf(c, "contact_phone");
        card.payType = intOf(c, "car_pay_type", kCardMonthly);
        card.expire = textOf(c, "expire", "2099-12-31");
        card.spaces = intOf(c, "spaces", 1);
        // This tests for an unreadable date only. An expired card yields -1, which still counts as
        // a value, so it loads and classify later treats its car as temporary.
        if (card.plates.empty() || !daysLeft(card.expire, state.now())) {
            error = "car park " + lot.id + ": a monthly card needs plates and an expire date YYYY-MM-DD";
            return false;
        }
        lot.cards.push_back(std::move(card));
    }
    for (const auto& s : item.value("stays", nlohmann::json::array())) {
        Passage passage;
        // The counter is incremented before use, so the first stay in a fresh state gets id 1001.
        passage.id = state.newPassageId();
        passage.plate = textOf(s, "plate");
        passage.inLaneSn = textOf(s, "laneSn");
        passage.inTime = state.now() - std::chrono::minutes(intOf(s, "minutesAgo", 0));
        if (passage.plate.empty()) {
            error = "car park " + lot.id + ": a stay needs a plate";
            return false;
        }
        if (s.value("paid", false)) {
            passage.state = PassageState::Paid;
            passage.payMethod = "online";
        }
        // Plate lookups search from the back and take the last match as the newest, so the seed
        // has to list stays of one plate oldest first.
        lot.passages.push_back(std::move(passage));
    }
    for (const auto& a : item.value("accounts", nlohmann::json::array())) {
        Account account;
        account.name = textOf(a, "account");
        account.parkinglotId = lot.id;
        std::string clear = textOf(a, "password");
        // A ready digest takes precedence over the clear password, which is otherwise hashed here
        // and not stored. The check below accepts only 32 lowercase hex digits.
        account.passwordMd5 = a.contains("passwordMd5") ? textOf(a, "passwordMd5") : md5Hex(clear);
        if (account.name.empty() || state.accounts.count(account.name) != 0 ||
            !isMd5Hex(account.passwordMd5)) {
            error = "car park " + lot.id + ": every account needs its own name and a password";
            return false;
        }
        if (std::string token = textOf(a, "token"); !token.empty()) {
            // Must come before the move below, after which account.name can no longer be relied
            // on.
            state.tokens[token] = account.name;
        }
        state.accounts[account.name] = std::move(account);
    }
    // The key is looked up before the move assignment takes lot's contents, so lot.id is still
    // intact here.
    state.lots[lot.id] = std::move(lot);
    return true;
}

const char* stateName(PassageState state) {
    switch (state) {
    case PassageState::Inside:
        return "inside";
    case PassageState::AwaitingPayment:
        return "awaitingPayment";
    case PassageState::Paid:
        return "paid";
    case PassageState::Left:
        return "left";
    }
    return "";
}

} // namespace

std::optional<SimState> loadSeed(const nlohmann::json& seed, std::string& error) {
    SimState state;
    // The order of these tests matters: operator[] on a const JSON object requires the key to
    // exist, so contains has to run first.
    if (!seed.is_object() || !seed.contains("parkinglots") || !seed["parkinglots"].is_array()) {
        error = "the seed must be an object with an array \"parkinglots\"";
        return std::nullopt;
    }
    // value() and get() throw on a wrong kind, for instance a string given for "paid"; catching
    // that here gives the caller the same nullopt and error text as a failed check.
    try {
        for (const auto& item : seed["parkinglots"]) {
            if (!loadLot(item, state, error)) {
                return std::nullopt;
            }
        }
    } catch (const nlohmann::json::exception& e) {
        error = std::string("the seed has a member of the wrong kind: ") + e.what();
        return std::nullopt;
    }
    return state;
}

// Car parks come out sorted by id, the order of the map, not in seed order. Of a lane's members
// only hkpasswd is withheld.
nlohmann::json describeState(SimState& state) {
    nlohmann::json lots = nlohmann::json::array();
    for (const auto& [id, lot] : state.lots) {
        nlohmann::json lanes = nlohmann::json::array();
        for (const auto& lane : lot.lanes) {
            lanes.push_back({{"laneId", lane.laneId},
                             {"laneName", lane.laneName},
                             {"ip", lane.ip},
                             {"sn", lane.sn},
                             {"action", lane.action},
                             {"device_model", lane.deviceModel},
                             {"control_model", lane.controlModel}});
        }
        nlohmann::json passages = nlohmann::json::array();
        for (const auto& p : lot.passages) {
            // A stay with no exit time gets an empty outTime string, so the member is present for
            // every stay.
            passages.push_back({{"inoutid", p.id},
                                {"plate", p.plate},
                                {"state", stateName(p.state)},
                                {"inLaneSn", p.inLaneSn},
                                {"outLaneSn", p.outLaneSn},
                                {"inTime", formatTime(p.inTime)},
                                {"outTime", p.outTime ? formatTime(*p.outTime) : ""},
                                {"amount", moneyJson(p.amountCents)},
                                {"paid", moneyJson(p.paidCents)},
                                {"payMethod", p.payMethod},
                                {"worker", p.worker},
                                {"image", p.image},
                                {"manual", p.manual}});
        }
        // Starting from an object makes a car park without cash takings show {} instead of null.
        nlohmann::json workers = nlohmann::json::object();
        for (const auto& [account, cents] : lot.workerCents) {
            workers[account] = moneyJson(cents);
        }
        lots.push_back({{"id", id},
                        {"name", lot.name},
                        {"clientmode", lot.clientmode},
                        {"closegate", lot.closegate},
                        {"totalSpaces", lot.totalSpaces},
                        {"remainSpaces", lot.remainSpaces},
                        {"collected", moneyJson(lot.collectedCents)},
                        {"workers", workers},
                        {"lanes", lanes},
                        {"passages", passages}});
    }
    nlohmann::json gates = nlohmann::json::array();
    for (const auto& g : state.gates) {
        gates.push_back({{"parkinglotId", g.parkinglotId},
                         {"sn", g.sn},
                         {"status", g.status},
                         {"plate", g.plate},
                         {"path", g.path},
                         {"time", formatTime(g.time)}});
    }
    return {{"now", formatTime(state.now())}, {"parkinglots", lots}, {"gates", gates}};
}

} // namespace corvel::cloudsim
