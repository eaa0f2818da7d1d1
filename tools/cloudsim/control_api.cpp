// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/control_api.h"

#include "cloudsim/cloud_sim.h"

namespace corvel::cloudsim {
namespace {

// Unlike failReply, control errors also show in the HTTP status.
Reply bad(const std::string& why) {
    return {400, envelope(kCodeBadRequest, why), kJsonType};
}

// An empty body counts as {}, so requests without one reach their own member checks. Parsing runs
// with exceptions off, and malformed text comes back as a discarded value, which becomes nullopt.
std::optional<nlohmann::json> jsonBody(const SimRequest& request) {
    auto json =
        nlohmann::json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

Reply readLog(CloudSim& sim, const SimRequest& request, const CodePage& codePage) {
    std::uint64_t since = 0;
    // Without the parameter since stays 0. Text that does not start with a number, or a number too
    // large for the type, makes stoull throw and is answered with 400.
    if (auto text = request.param("since"); !text.empty()) {
        try {
            since = std::stoull(text);
        } catch (const std::exception&) {
            return bad("since must be a number");
        }
    }
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : sim.requests(since)) {
        entries.push_back(toJson(entry, codePage));
    }
    const auto& log = sim.requestLog();
    return okReply({{"last", log.lastSeq()}, {"dropped", log.dropped()}, {"requests", entries}});
}

// Reads all faults before setting the first, so one malformed item leaves the fault table
// unchanged.
Reply setFaults(CloudSim& sim, const nlohmann::json& body) {
    std::vector<Fault> faults;
    std::string error;
    // A body that is not an array is wrapped into an array of one, so a single fault can be sent
    // without brackets.
    for (const auto& item : body.is_array() ? body : nlohmann::json::array({body})) {
        auto fault = faultFromJson(item, error);
        if (!fault) {
            return bad(error);
        }
        faults.push_back(std::move(*fault));
    }
    for (auto& fault : faults) {
        sim.setFault(std::move(fault));
    }
    // The elements were moved from but are still in the vector, so its size is the number of
    // faults set.
    return okReply(static_cast<int>(faults.size()));
}

Reply listFaults(CloudSim& sim) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& fault : sim.faults()) {
        list.push_back(toJson(fault));
    }
    return okReply(list);
}

/// The open stay of a plate, found through the state document.
std::string openStayOf(CloudSim& sim, const std::string& parkinglotId, const std::string& plate) {
    std::string found;
    // The state is a copy: keep it alive for the whole loop.
    const nlohmann::json state = sim.state();
    for (const auto& lot : state["parkinglots"]) {
        // An empty car park id means that all car parks are searched.
        if (!parkinglotId.empty() && lot["id"] != parkinglotId) {
            continue;
        }
        for (const auto& passage : lot["passages"]) {
            // Every state except "left" counts as open. The loop does not stop at a hit, so the
            // last match in the document wins, and no match gives an empty string.
            if (passage["plate"] == plate && passage["state"] != "left") {
                found = passage["inoutid"].get<std::string>();
            }
        }
    }
    return found;
}

// An inoutid in the body takes precedence; the plate is looked up only when it is missing or
// empty, optionally narrowed by parkinglotId.
Reply pay(CloudSim& sim, const nlohmann::json& body) {
    std::string inoutid = body.value("inoutid", std::string{});
    if (inoutid.empty() && body.contains("plate")) {
        inoutid =
            openStayOf(sim, body.value("parkinglotId", std::string{}), body.value("plate", std::string{}));
    }
    // An empty id never reaches markPaid. A plate without an open stay and an id that markPaid
    // rejects both end in the same 404.
    if (inoutid.empty() || !sim.markPaid(inoutid)) {
        return {404, envelope(kCodeNotFound, "no unpaid stay for that inoutid or plate"), kJsonType};
    }
    return okReply(inoutid);
}

} // namespace

// Impl::serve calls this before it takes stateMutex, because the CloudSim methods used here lock
// it themselves and the mutex is not recursive. Requests that need no body are handled first, then
// the body is parsed once for the rest.
Reply handleControl(CloudSim& sim, const SimRequest& request, const CodePage& codePage) {
    const std::string& path = request.path;
    const bool get = request.method == "GET";
    const bool del = request.method == "DELETE";
    if (get && path == "/_sim/state") {
        return okReply(sim.state());
    }
    if (get && path == "/_sim/connections") {
        return okReply({{"accepted", sim.connectionsAccepted()}});
    }
    if (get && path == "/_sim/log") {
        return readLog(sim, request, codePage);
    }
    // The clear path works with any method that gets here, for clients that cannot easily send
    // DELETE.
    if ((del && path == "/_sim/log") || path == "/_sim/log/clear") {
        sim.clearRequests();
        return okReply("");
    }
    if (get && path == "/_sim/faults") {
        return listFaults(sim);
    }
    if ((del && path == "/_sim/faults") || path == "/_sim/faults/clear") {
        sim.clearFaults();
        return okReply("");
    }
    if (path == "/_sim/reset") {
        sim.reset();
        return okReply("");
    }
    // Everything below needs the parsed body, so malformed JSON gives 400 even when the path is
    // unknown.
    auto body = jsonBody(request);
    if (!body) {
        return bad("the control request body is not JSON");
    }
    if (path == "/_sim/seed") {
        // A returned value is the error text; an empty optional means the seed was loaded.
        if (auto error = sim.seed(*body)) {
            return bad(*error);
        }
        return okReply("");
    }
    // GET and DELETE on this path have already been answered above, so what arrives here sets
    // faults.
    if (path == "/_sim/faults") {
        return setFaults(sim, *body);
    }
    if (path == "/_sim/pay") {
        return pay(sim, *body);
    }
    if (path == "/_sim/closegate") {
        // With a JSON default, value() returns a member of whatever type it has instead of
        // throwing, so a wrong type can be answered with 400 below.
        auto lot = body->value("parkinglotId", nlohmann::json());
        auto value = body->value("closegate", nlohmann::json());
        // The order matters: the type checks guard the get calls, and setCloseGate runs only with
        // two strings. It returns false for an unknown car park, which gives the same reply.
        if (!lot.is_string() || !value.is_string() ||
            !sim.setCloseGate(lot.get<std::string>(), value.get<std::string>())) {
            return bad("needs the text members parkinglotId (a known car park) and closegate");
        }
        return okReply("");
    }
    if (path == "/_sim/clock") {
        auto seconds = body->value("advanceSeconds", nlohmann::json());
        // The type is tested before the value is read. 0 is accepted and leaves the clock where it
        // is.
        if (!seconds.is_number_integer() || seconds.get<std::int64_t>() < 0) {
            return bad("needs advanceSeconds, a whole number of seconds not below 0");
        }
        // Steps add up: advancing by 60 and then by 30 moves the clock 90 seconds in all.
        sim.advanceClock(std::chrono::seconds(seconds.get<std::int64_t>()));
        return okReply("");
    }
    return {404, envelope(kCodeNotFound, "unknown control request " + request.method + " " + path),
            kJsonType};
}

} // namespace corvel::cloudsim
