// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a cloud reply: the envelope test, the parse, every member reader and the Session.

#include "cloud/json_reader.h"
#include "cloud/reply.h"
#include "cloud/session.h"
#include "fuzz_check.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using corvel::fuzz::require;
using Json = nlohmann::json;

// Paths the program reads from its replies.
constexpr std::array<std::string_view, 16> kPaths = {
    "code",         "message",         "data",          "data.id",      "data.token",
    "data.account", "data.closegate",  "data.fee",      "data.carType", "data.inoutId",
    "data.0",       "data.0.laneName", "data.0.action", "data.1.ip",    "",
    "data.0.0.0.0",
};

// Reads one value every way a caller may; a text read must come out as UTF-8.
void readEveryWay(const Json* value) {
    // A null pointer stands for a member that isn't there, and the readers must take it like any
    // other value.
    const std::string text = corvel::readText(value);
    require(corvel::isValidUtf8(text), "a member read as text is UTF-8");
    if (value != nullptr && value->is_string()) {
        require(text == value->get_ref<const std::string&>(), "a text member reads as itself");
    }
    if (value == nullptr || value->is_null()) {
        // JSON null counts as missing too: both give empty text and 0, so callers can't tell the
        // two apart by reading.
        require(text.empty() && corvel::readInt(value) == 0 && corvel::readDouble(value) == 0,
                "a missing member reads as empty text and 0");
    }
    (void)corvel::readInt(value);
    (void)corvel::readDouble(value);
}

// Visits every value of the parsed reply without recursing; gives the deepest nesting seen.
int readAllMembers(const Json& root) {
    // Counts containers, not values: a bare number gives 0, and {"a":[1]} gives 2, one for the
    // object and one for the array. An empty object or array counts as well.
    int deepest = 0;
    // The values still to visit wait in a vector on the heap, so deep nesting can't exhaust the
    // call stack. The pointers stay valid because root isn't changed during the walk.
    std::vector<std::pair<const Json*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        // The pair is copied out before pop_back, since a reference to the last element would
        // dangle after it.
        const auto [value, depth] = pending.back();
        pending.pop_back();
        readEveryWay(value);
        if (value->is_structured()) {
            deepest = std::max(deepest, depth + 1);
            // Iterating a JSON object gives its member values, so this one loop serves objects and
            // arrays alike.
            for (const Json& child : *value) {
                pending.emplace_back(&child, depth + 1);
            }
        }
        if (value->is_object()) {
            for (const auto& [name, child] : value->items()) {
                // Compares addresses, not contents: finding another member with an equal value
                // would fail.
                require(corvel::memberByName(*value, name) == &child, "a member is found by its own name");
            }
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvel::CodePage gbk("GBK");
    const std::string_view reply = corvel::fuzz::asText(data, size);
    (void)corvel::isEnvelopeReply(reply);

    const auto root = corvel::parseReply(reply, gbk);
    const auto session = corvel::Session::fromReply(reply, gbk);
    // The two calls parse the reply independently and must agree. The code below relies on it,
    // using session after testing only root.
    require(root.has_value() == session.has_value(), "the Session takes exactly the replies that parse");
    if (!root) {
        return 0;
    }
    require(readAllMembers(*root) <= corvel::kMaxJsonDepth, "a parsed reply nests no deeper than the limit");
    for (std::string_view path : kPaths) {
        // A path that leads nowhere in this reply is no failure; readEveryWay also takes the null
        // pointer of a missing member.
        readEveryWay(corvel::memberAt(*root, path));
    }
    for (const std::string& text :
         {session->message(), session->id(), session->token(), session->account(), session->closegate()}) {
        require(corvel::isValidUtf8(text), "a Session member is UTF-8");
    }
    (void)session->code();
    return 0;
}
