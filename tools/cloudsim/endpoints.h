// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/request_log.h"
#include "cloudsim/sim_state.h"
#include "cloudsim/wire.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvel {
class CodePage;
}

namespace corvel::cloudsim {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kHtmlType = "text/html; charset=utf-8";
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

/// A request as the handlers see it: query values decoded to UTF-8.
struct SimRequest {
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> params;
    std::string body;
    std::vector<FormPart> parts;

    /// A query value, empty when missing.
    std::string param(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = kJsonType;
};

/// What a handler works on. The state is locked for the handler's whole run.
struct SimEnv {
    SimState& state;
    const CodePage& codePage;
    std::string baseUrl;
};

using Handler = Reply (*)(const SimRequest&, SimEnv&);
using Routes = std::map<std::string, Handler>;

void addAccountRoutes(Routes& routes);
void addPassageRoutes(Routes& routes);
void addPaymentRoutes(Routes& routes);
void addWebRoutes(Routes& routes);

Reply okReply(const nlohmann::json& data, std::string_view message = "成功");
Reply failReply(int code, std::string_view message);

/// The car park a request may act on and the account behind its token.
struct Caller {
    ParkingLot* lot = nullptr;
    const Account* account = nullptr;
};

/// Checks the token and, when the request names a car park, that the token belongs to it. On
/// refusal `failure` holds the envelope to send.
std::optional<Caller> authorize(SimEnv& env, const std::string& token, const std::string* parkinglotId,
                                Reply& failure);

/// Reads the token and car-park id every car-park request carries, with the named text members
/// (an "inoutid" may also come as a number), and checks the token against the car park. The parsed
/// body goes to `body` when given, for members read after the check. nullopt with `failure` set
/// otherwise.
std::optional<Caller> lotCaller(const SimRequest& request, SimEnv& env, Reply& failure,
                                std::initializer_list<std::pair<const char*, std::string*>> members = {},
                                std::optional<nlohmann::json>* body = nullptr);

/// The request body as a JSON object, or the failure envelope for a body that is not one.
std::optional<nlohmann::json> objectBody(const SimRequest& request, SimEnv& env, Reply& failure);

/// Ends the stay: the car is out at `now`, paid (or not) as `payMethod` says, and its space is free.
void leave(ParkingLot& lot, Passage& passage, TimePoint now, std::string payMethod);

/// What an entry or exit report answers: the envelope's code, message and data.
struct PassageResult {
    int code = kCodeOk;
    std::string message;
    nlohmann::json data;
};

/// A car enters through the lane: opens a stay and answers whether the barrier opens.
PassageResult enterCar(SimState& state, ParkingLot& lot, const Lane& lane, const std::string& plate,
                       const std::string& image, bool manual);
/// A car leaves through the lane: minutes and fee from the tariff; the barrier opens when nothing
/// is owed, otherwise the stay waits for payment.
PassageResult exitCar(SimState& state, ParkingLot& lot, const Lane& lane, const std::string& plate,
                      bool manual);

/// Marks a stay as paid online. A car waiting at the exit leaves at once (the booth opens for it);
/// a car still inside leaves later without paying again. False for an unknown or finished stay.
bool payOnline(SimState& state, const std::string& inoutid);

} // namespace corvel::cloudsim
