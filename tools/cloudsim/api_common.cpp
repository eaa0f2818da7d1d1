// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/endpoints.h"

#include <utility>

namespace corvel::cloudsim {

// A missing parameter and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string SimRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string{} : it->second;
}

Reply okReply(const nlohmann::json& data, std::string_view message) {
    return {200, envelope(kCodeOk, message, data), kJsonType};
}

// The HTTP status stays 200 for refusals too; the client learns the outcome from the code inside
// the envelope.
Reply failReply(int code, std::string_view message) {
    return {200, envelope(code, message), kJsonType};
}

std::optional<Caller> authorize(SimEnv& env, const std::string& token, const std::string* parkinglotId,
                                Reply& failure) {
    const Account* account = env.state.accountForToken(token);
    ParkingLot* lot = account == nullptr ? nullptr : env.state.lot(account->parkinglotId);
    // One test covers both an unknown token and an account whose car park is not in the state.
    if (lot == nullptr) {
        failure = failReply(kCodeBadToken, "登录已失效，请重新登录");
        return std::nullopt;
    }
    // A token opens its own car park only.
    if (parkinglotId != nullptr && *parkinglotId != lot->id) {
        failure = failReply(kCodeForbidden, "无权操作该车场");
        return std::nullopt;
    }
    // The result points into env.state, which seed() and reset() replace, so it must not be kept
    // after the handler returns and the lock is released.
    return Caller{lot, account};
}

std::optional<Caller> lotCaller(const SimRequest& request, SimEnv& env, Reply& failure,
                                std::initializer_list<std::pair<const char*, std::string*>> members,
                                std::optional<nlohmann::json>* body) {
    auto parsed = objectBody(request, env, failure);
    if (!parsed) {
        return std::nullopt;
    }
    BodyReader in(*parsed);
    std::string token = in.text("token");
    std::string parkinglotId = in.id("parkinglotId");
    // Only inoutid goes through the id reader; other members are read as text. Targets may already
    // be written when the check below fails, so use them only if a caller is returned.
    for (const auto& [name, target] : members) {
        *target = name == std::string("inoutid") ? in.id(name) : in.text(name);
    }
    if (!in.ok()) {
        failure = failReply(kCodeBadRequest, in.error());
        return std::nullopt;
    }
    auto caller = authorize(env, token, &parkinglotId, failure);
    // The body is handed over even when authorize refused, so callers must test the returned
    // caller and not the body. The move comes last because the reader works on parsed.
    if (body != nullptr) {
        *body = std::move(parsed);
    }
    return caller;
}

// Call this once per stay: it does not look at the current state, and each call frees a space.
void leave(ParkingLot& lot, Passage& passage, TimePoint now, std::string payMethod) {
    passage.state = PassageState::Left;
    passage.outTime = now;
    passage.payMethod = std::move(payMethod);
    lot.freeSpace();
}

std::optional<nlohmann::json> objectBody(const SimRequest& request, SimEnv& env, Reply& failure) {
    std::string reason;
    auto body = parseObjectBody(request.body, env.codePage, reason);
    if (!body) {
        failure = failReply(kCodeBadRequest, reason);
    }
    return body;
}

} // namespace corvel::cloudsim
