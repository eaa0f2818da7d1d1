// SPDX-License-Identifier: GPL-3.0-or-later
// Accounts and lanes: login, logout, user information, the lane list, lane registration and the
// free-space count.
#include "cloudsim/endpoints.h"

#include <algorithm>

namespace corvel::cloudsim {
namespace {

// The service numbers its car parks; the program reads the id as text either way.
nlohmann::json idJson(const std::string& id) {
    // A 17-digit number still fits a signed 64-bit integer, so the length limit keeps stoll from
    // throwing on overflow. "1024" goes out as the number 1024, while "A12", an empty id or one of
    // 18 digits goes out as text.
    if (!id.empty() && id.size() < 18 &&
        std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::stoll(id);
    }
    return id;
}

nlohmann::json laneItem(const Lane& lane, const std::string& parkinglotId) {
    return {{"laneId", lane.laneId},
            {"laneName", lane.laneName},
            {"ip", lane.ip},
            {"sn", lane.sn},
            {"action", lane.action},
            {"device_model", lane.deviceModel},
            {"hkpasswd", lane.hkpasswd},
            {"control_model", lane.controlModel},
            {"parkinglotId", parkinglotId}};
}

// Checks the account first and its car park second, and issues a token only when both are there.
// The password is compared as received with the stored passwordMd5; nothing is hashed here, so the
// client has to send the digest itself.
Reply login(const SimRequest& request, SimEnv& env) {
    Reply failure;
    auto body = objectBody(request, env, failure);
    if (!body) {
        return failure;
    }
    BodyReader in(*body);
    std::string name = in.text("account");
    std::string password = in.text("password");
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    auto account = env.state.accounts.find(name);
    // The end() test must come first, since the second half dereferences the iterator. An unknown
    // account and a wrong password get the same reply.
    if (account == env.state.accounts.end() || account->second.passwordMd5 != password) {
        return failReply(kCodeRefused, "账号或密码错误");
    }
    ParkingLot* lot = env.state.lot(account->second.parkinglotId);
    if (lot == nullptr) {
        return failReply(kCodeRefused, "该账号未绑定车场");
    }
    // Earlier tokens of the account are not removed here, so logging in twice leaves two entries
    // in the table that map to the same name.
    std::string token = env.state.newToken();
    env.state.tokens[token] = name;
    return okReply({{"id", idJson(lot->id)},
                    {"token", token},
                    {"account", name},
                    {"closegate", lot->closegate},
                    {"parkinglotName", lot->name}},
                   "登录成功");
}

// The program's logout names only the account, which proves nothing about the sender, so it cannot
// end anybody's session. A token sent along that belongs to the account is revoked.
Reply logout(const SimRequest& request, SimEnv& env) {
    Reply failure;
    auto body = objectBody(request, env, failure);
    if (!body) {
        return failure;
    }
    BodyReader in(*body);
    std::string name = in.text("account");
    std::string token = in.optionalText("token");
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    // An unknown account is refused before the token is looked at.
    if (env.state.accounts.count(name) == 0) {
        return failReply(kCodeRefused, "账号不存在");
    }
    // The token is erased only when it maps to the account named in the request. In every other
    // case nothing changes, and the reply below still reports success.
    if (auto it = env.state.tokens.find(token);
        !token.empty() && it != env.state.tokens.end() && it->second == name) {
        env.state.tokens.erase(it);
    }
    return okReply("", "退出成功");
}

Reply userInfo(const SimRequest& request, SimEnv& env) {
    Reply failure;
    auto body = objectBody(request, env, failure);
    if (!body) {
        return failure;
    }
    BodyReader in(*body);
    std::string token = in.text("token");
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    // The request carries no car park id to compare, so nullptr skips that check and the car park
    // comes from the token's account alone.
    auto caller = authorize(env, token, nullptr, failure);
    if (!caller) {
        return failure;
    }
    // The id goes out as the stored text here, whereas login passes it through idJson and may send
    // a number.
    return okReply({{"parkinglotName", caller->lot->name},
                    {"clientmode", caller->lot->clientmode},
                    {"account", caller->account->name},
                    {"parkinglotId", caller->lot->id}});
}

Reply laneList(const SimRequest& request, SimEnv& env) {
    Reply failure;
    auto caller = lotCaller(request, env, failure);
    if (!caller) {
        return failure;
    }
    // Starting from an explicit array makes a car park without lanes answer with [] instead of
    // null.
    nlohmann::json lanes = nlohmann::json::array();
    for (const auto& lane : caller->lot->lanes) {
        lanes.push_back(laneItem(lane, caller->lot->id));
    }
    return okReply(lanes);
}

// Works in two passes: every item is read and checked into added first, and only then is the car
// park changed. One bad item therefore refuses the whole request and leaves the lanes as they
// were.
Reply addLanes(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::optional<nlohmann::json> body;
    // The empty list asks for no members beyond the token and the car park id. The parsed body is
    // handed back through the last argument and is always set when a caller is returned, so it can
    // be dereferenced after the check below.
    auto caller = lotCaller(request, env, failure, {}, &body);
    if (!caller) {
        return failure;
    }
    BodyReader in(*body);
    const auto& items = in.array("lane");
    std::vector<Lane> added;
    for (const auto& item : items) {
        if (!item.is_object()) {
            return failReply(kCodeBadRequest, "lane 的每一项应为对象");
        }
        BodyReader laneIn(item);
        Lane lane;
        lane.ip = laneIn.text("ip");
        lane.sn = laneIn.text("sn");
        lane.deviceModel = laneIn.text("model");
        lane.action = static_cast<int>(laneIn.integer("action"));
        // These two members are read but their values are not kept in the lane.
        laneIn.optionalText("servalue");
        laneIn.optionalText("node");
        if (!laneIn.ok()) {
            return failReply(kCodeBadRequest, laneIn.error());
        }
        // The serial number is the key that the second pass matches on, so it may not be empty.
        // The action also picks the lane's name there: 1 gives the exit prefix and 0 the entrance
        // prefix.
        if (lane.sn.empty() || (lane.action != 0 && lane.action != 1)) {
            return failReply(kCodeBadRequest, "车道序列号不能为空，方向只能是0或1");
        }
        added.push_back(std::move(lane));
    }
    // An error the outer reader has recorded, such as one about the lane member itself, ends the
    // request here, still before any lane is touched.
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    auto& lanes = caller->lot->lanes;
    // The search runs over the live list, so a serial number that appears twice in one request
    // adds one lane, and the second item then refreshes it.
    for (auto& lane : added) {
        // A camera registered again keeps its lane id and name; only its identity is refreshed.
        auto existing =
            std::find_if(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.sn == lane.sn; });
        if (existing != lanes.end()) {
            existing->ip = lane.ip;
            existing->deviceModel = lane.deviceModel;
            existing->action = lane.action;
            continue;
        }
        // The counter belongs to the whole state and not to one car park, so lanes added to
        // different car parks draw from the same sequence.
        lane.laneId = std::to_string(env.state.nextLane++);
        // The number is taken before the lane is appended and counts entrances and exits together:
        // with two lanes present, a new one with action 1 is named 出口3.
        lane.laneName = (lane.action == 1 ? "出口" : "入口") + std::to_string(lanes.size() + 1);
        lanes.push_back(std::move(lane));
    }
    // Replies with the total after the change, not with how many were added: two lanes plus one
    // known and one new item gives 3.
    return okReply(static_cast<int>(lanes.size()), "添加成功");
}

Reply areaInfo(const SimRequest& request, SimEnv& env) {
    Reply failure;
    auto caller = lotCaller(request, env, failure);
    if (!caller) {
        return failure;
    }
    const ParkingLot& lot = *caller->lot;
    return okReply({{"remainSpaceNum", lot.remainSpaces},
                    {"totalSpaceNum", lot.totalSpaces},
                    {"parkinglotName", lot.name}});
}

Reply spaceUpdate(const SimRequest& request, SimEnv& env) {
    Reply failure;
    std::optional<nlohmann::json> body;
    auto caller = lotCaller(request, env, failure, {}, &body);
    if (!caller) {
        return failure;
    }
    BodyReader in(*body);
    auto space = in.integer("space");
    if (!in.ok()) {
        return failReply(kCodeBadRequest, in.error());
    }
    // Both ends are allowed: with 100 spaces in total, 0 and 100 pass while -1 and 101 are
    // refused. The check comes before the value is narrowed to int.
    if (space < 0 || space > caller->lot->totalSpaces) {
        return failReply(kCodeBadRequest,
                         "车位数应在0到" + std::to_string(caller->lot->totalSpaces) + "之间");
    }
    caller->lot->remainSpaces = static_cast<int>(space);
    return okReply(static_cast<int>(space), "车位同步成功");
}

} // namespace

// None of these paths ends in a slash, so they match exactly; a key with a trailing slash could
// also serve as a prefix in Impl::serve. The handlers run with stateMutex held, so they use
// env.state without locking and must not call CloudSim methods that lock it again.
void addAccountRoutes(Routes& routes) {
    routes["/parkinglot/login"] = login;
    routes["/parkinglot/loginout"] = logout;
    routes["/parkinglot/getuserinfo"] = userInfo;
    routes["/parkinglotapi/parkinglotlane"] = laneList;
    routes["/parkinglotapi/addlanes"] = addLanes;
    routes["/parkinglotapi/parkinglotareainfo"] = areaInfo;
    routes["/parkinglotapi/spaceupdate"] = spaceUpdate;
}

} // namespace corvel::cloudsim
