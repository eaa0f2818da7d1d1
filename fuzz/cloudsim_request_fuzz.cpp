// SPDX-License-Identifier: GPL-3.0-or-later
// Any request to the cloud simulator's endpoints, on a small car park made afresh for each input.
// Input: one byte choosing the endpoint, the query text up to a line feed, then the body. For the
// picture upload the query's pairs become form fields and the body the picture.

#include "cloudsim/endpoints.h"
#include "cloudsim/seed.h"
#include "fuzz_check.h"
#include "platform/code_page.h"

#include <iterator>

namespace {

using corvel::fuzz::require;
using namespace corvel::cloudsim;

// One car park with a known token, both lane directions, a monthly card and cars inside, so that a
// request carrying "tk" and "1" gets past the sign-in checks.
const char* const kSeed = R"({"parkinglots":[{"id":"1","name":"测试","clientmode":2,"totalSpaces":10,
  "remainSpaces":8,"accounts":[{"account":"a","password":"x","token":"tk"}],
  "lanes":[{"laneId":"11","laneName":"入口","ip":"127.0.0.11","sn":"IN","action":0,"device_model":"zs",
            "control_model":"fk"},
           {"laneId":"12","laneName":"出口","ip":"127.0.0.12","sn":"OUT","action":1,"device_model":"qy",
            "control_model":"led"}],
  "monthCards":[{"plates":["京A11111"],"user_name":"张","expire":"2099-12-31","car_pay_type":1,"spaces":1}],
  "stays":[{"plate":"京B22222","laneSn":"IN","minutesAgo":90},{"plate":"京A11111","laneSn":"IN","minutesAgo":5}]}]})";

const Routes& routes() {
    static const Routes all = [] {
        Routes r;
        addAccountRoutes(r);
        addPassageRoutes(r);
        addPaymentRoutes(r);
        addWebRoutes(r);
        return r;
    }();
    return all;
}

SimState freshState() {
    static const nlohmann::json seed = nlohmann::json::parse(kSeed);
    std::string error;
    auto state = loadSeed(seed, error);
    require(state.has_value(), "the fuzz car park loads");
    state->random.seed(1);
    return std::move(*state);
}

// The state apart from the clock, which moves on by itself.
nlohmann::json stateWithoutClock(SimState& state) {
    nlohmann::json described = describeState(state);
    described.erase("now");
    return described;
}

SimRequest makeRequest(const std::string& path, std::string_view query, std::string_view body,
                       const corvel::CodePage& codePage) {
    SimRequest request;
    request.method = body.empty() ? "GET" : "POST";
    request.path = path;
    request.query = std::string(query);
    for (auto& [name, value] : parseForm(query)) {
        request.params[name] = textFromPeer(value, codePage).value_or(std::string{});
    }
    if (path == "/parkinglotapi/upload") {
        for (const auto& [name, value] : request.params) {
            request.parts.push_back({name, {}, {}, value});
        }
        request.parts.push_back({"file", "p.jpg", "image/jpeg", std::string(body)});
    } else {
        request.body = std::string(body);
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    if (size == 0) {
        return 0;
    }
    const auto route = std::next(routes().begin(), data[0] % routes().size());
    const auto [query, body] = corvel::fuzz::splitAtLineFeed(corvel::fuzz::asText(data + 1, size - 1));
    const SimRequest request = makeRequest(route->first, query, body, gbk);

    SimState state = freshState();
    const nlohmann::json before = stateWithoutClock(state);
    SimEnv env{state, gbk, "http://127.0.0.1:1"};
    Reply reply;
    try {
        reply = route->second(request, env);
    } catch (const std::exception& e) {
        // The server turns an escaped error into a 500; a handler should not need it on bad input.
        require(false, std::string("a handler throws on a request: ") + e.what());
    }
    if (reply.contentType == kJsonType) {
        const auto json = nlohmann::json::parse(reply.body, nullptr, false);
        require(!json.is_discarded() && json.is_object() && reply.body.starts_with(R"({"code")"),
                "a JSON reply is an envelope");
        if (json.at("code") != 0) {
            require(stateWithoutClock(state) == before, "a refused request changes nothing");
        }
    }
    if (reply.contentType == kJsonType || reply.contentType == kHtmlType || reply.contentType == kTextType) {
        require(corvel::isValidUtf8(reply.body), "a text reply is UTF-8 as it says");
    }
    return 0;
}
