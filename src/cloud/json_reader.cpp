// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace corvel {
namespace {

using Json = nlohmann::json;

// Without a precision argument, to_chars gives the shortest text that reads back as the same
// double, whatever the locale: 0.1 gives "0.1" and 5.0 gives "5".
std::string shortestDecimal(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) {
        return {};
    }
    return std::string(buffer, end);
}

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. Casting NaN or an
// out-of-range double is undefined behaviour, so those cases must be settled before the cast.
std::int64_t truncateToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The two bounds differ on purpose: 2^63 is one more than the largest int64 and must be
    // clamped, while -2^63 is itself a valid int64 and may reach the cast.
    if (value >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Empty text counts as no digits; integerFromText relies on this to turn down a lone sign, and
// memberAt to keep an empty segment from being an index.
bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The whole text must be one integer: "+42" gives 42 and "-7" gives -7, but "12a", " 12" and "1.5"
// give 0. A number too large for int64 also gives 0, whereas readInt clamps JSON numbers.
std::int64_t integerFromText(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    // Also guarantees that text is not empty before front() is read below, and stops "+-5", which
    // would pass as -5 once its plus is removed.
    if (!allDigits(digits)) {
        return 0;
    }
    // from_chars takes a leading minus but no plus.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

// Needs the whole text to be a finite number: "1e3" gives 1000. from_chars also accepts "inf" and
// "nan", hence the isfinite test; it takes no leading plus, so "+1.5" gives 0.
double doubleFromText(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

// Writing a value out recurses once per level, so the depth is checked first, without recursing.
bool nestsWithin(const Json& value, int limit) {
    // The root is level 1 and only arrays and objects count: with limit 1, [1] passes but [[1]]
    // fails.
    std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) {
            continue;
        }
        if (depth > limit) {
            return false;
        }
        for (const Json& child : *current) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return true;
}

} // namespace

std::optional<Json> parseReply(std::string_view reply, const CodePage& codePage) {
    if (reply.empty()) {
        return std::nullopt;
    }
    std::string decoded;
    if (!isValidUtf8(reply)) {
        try {
            decoded = codePage.toUtf8(reply);
        } catch (const CodePageError&) {
            return std::nullopt;
        }
        // The view now points into decoded, which must therefore outlive the parse.
        reply = decoded;
    }
    // The parser itself keeps its own stack, but everything that reads the value afterwards
    // (writing it out, copying, comparing) recurses; a reply nested this deep is no real one.
    bool tooDeep = false;
    // The parser reports depth 0 for the outermost container, so with a limit of 2, depths 0 and 1
    // pass and a third level is refused, the same count as in nestsWithin.
    const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            // Returning false merely discards this container and parsing goes on, so the flag is
            // what makes the whole reply fail.
            tooDeep = true;
            return false;
        }
        return true;
    };
    // The final false turns off exceptions: a syntax error yields a discarded value, tested next.
    Json parsed = Json::parse(reply.begin(), reply.end(), limitDepth, false);
    if (parsed.is_discarded() || tooDeep) {
        return std::nullopt;
    }
    return parsed;
}

// The result points into the object, so it is valid only while that object lives unchanged. A
// member holding JSON null still gives a non-null pointer.
const Json* memberByName(const Json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Walks one segment per turn: "items.0.name" takes member "items", its element 0, then member
// "name". Digits are an index only on an array; on an object they are a member name. Any failed
// step ends the walk with nullptr.
const Json* memberAt(const Json& root, std::string_view dottedPath) {
    const Json* current = &root;
    if (dottedPath.empty()) {
        return current;
    }
    while (current != nullptr) {
        std::size_t dot = dottedPath.find('.');
        std::string_view segment = dottedPath.substr(0, dot);
        if (current->is_array() && allDigits(segment)) {
            std::size_t index = 0;
            auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
            current = (ec == std::errc{} && index < current->size()) ? &(*current)[index] : nullptr;
        } else {
            current = memberByName(*current, segment);
        }
        // The last segment must leave here: npos + 1 wraps to 0, so nothing would be removed and
        // the same segment would be looked up again.
        if (dot == std::string_view::npos) {
            break;
        }
        dottedPath.remove_prefix(dot + 1);
    }
    return current;
}

std::string readText(const Json* value) {
    if (value == nullptr) {
        return {};
    }
    switch (value->type()) {
    case Json::value_t::string:
        return value->get_ref<const std::string&>();
    case Json::value_t::number_integer:
        return std::to_string(value->get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value->get<std::uint64_t>());
    case Json::value_t::number_float:
        return shortestDecimal(value->get<double>());
    case Json::value_t::boolean:
        return value->get<bool>() ? "true" : "false";
    case Json::value_t::object:
    case Json::value_t::array:
        if (!nestsWithin(*value, kMaxJsonDepth)) {
            return {};
        }
        // Compact, on one line, with non-ASCII characters left unescaped; the replace handler
        // substitutes invalid UTF-8 where the default would throw.
        return value->dump(-1, ' ', false, Json::error_handler_t::replace);
    default:
        return {};
    }
}

// A missing value, JSON null, an array and an object all read as 0, so callers cannot tell them
// from a real zero.
std::int64_t readInt(const Json* value) {
    if (value == nullptr) {
        return 0;
    }
    switch (value->type()) {
    case Json::value_t::number_integer:
        return value->get<std::int64_t>();
    // The parser stores non-negative integers as unsigned, so an ordinary 5 comes through here;
    // values above the int64 maximum are clamped to it.
    case Json::value_t::number_unsigned: {
        auto unsignedValue = value->get<std::uint64_t>();
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return unsignedValue > kMax ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(unsignedValue);
    }
    case Json::value_t::number_float:
        return truncateToInt64(value->get<double>());
    case Json::value_t::string:
        return integerFromText(value->get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value->get<bool>() ? 1 : 0;
    default:
        return 0;
    }
}

double readDouble(const Json* value) {
    if (value == nullptr) {
        return 0;
    }
    switch (value->type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Integers beyond 2^53 may be rounded to the nearest double.
        return value->get<double>();
    case Json::value_t::string:
        return doubleFromText(value->get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value->get<bool>() ? 1.0 : 0.0;
    default:
        return 0;
    }
}

} // namespace corvel
