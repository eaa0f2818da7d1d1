// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/fault_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvel::cloudsim {
namespace {

// Turns JSON fault descriptions into Fault values and back, and keeps the active faults in a map
// keyed by path and match text. faultFromJson does the checking; set stores what it is given
// without checking it again. take picks at most one fault per request and uses up one of its hits.
// set, clear, take and list all hold the same mutex, so the lookup and the countdown in take are
// one step for other threads.
constexpr std::array<std::pair<FaultKind, const char*>, 5> kKindNames{{
    {FaultKind::Delay, "delay"},
    {FaultKind::Status500, "status500"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::Empty, "empty"},
    {FaultKind::Drop, "drop"},
}};

} // namespace

std::optional<Fault> faultFromJson(const nlohmann::json& json, std::string& error) {
    if (!json.is_object() || !json.contains("path") || !json["path"].is_string() || !json.contains("kind") ||
        !json["kind"].is_string()) {
        error = "a fault needs the text members \"path\" and \"kind\"";
        return std::nullopt;
    }
    Fault fault;
    fault.path = json["path"].get<std::string>();
    const auto kind = json["kind"].get<std::string>();
    bool known = false;
    for (const auto& [value, name] : kKindNames) {
        if (kind == name) {
            fault.kind = value;
            known = true;
        }
    }
    if (!known || fault.path.empty() || (fault.path.front() != '/' && fault.path != kEveryPath)) {
        error = "unknown fault kind (delay, status500, garbage, empty, drop) or a path without a leading / "
                "(or \"*\" for every path)";
        return std::nullopt;
    }
    auto delay = json.value("delayMs", nlohmann::json(0));
    auto count = json.value("count", nlohmann::json(-1));
    auto body = json.value("body", nlohmann::json(""));
    auto match = json.value("match", nlohmann::json(""));
    // The type tests come first because get<int> throws on a text. A count of 0 is refused because
    // take removes a fault only when counting down reaches 0; one stored with 0 would never run
    // out.
    if (!delay.is_number_integer() || delay.get<int>() < 0 || delay.get<int>() > 600000 ||
        !count.is_number_integer() || count.get<int>() == 0 || count.get<int>() < -1 || !body.is_string() ||
        !match.is_string()) {
        error = "delayMs must be 0..600000, count a positive number or -1, body and match texts";
        return std::nullopt;
    }
    fault.match = match.get<std::string>();
    fault.delayMs = delay.get<int>();
    fault.remaining = count.get<int>();
    fault.body = body.get<std::string>();
    if (fault.kind == FaultKind::Garbage && fault.body.empty()) {
        fault.body = "<html><body>502 Bad Gateway</body></html>";
    }
    return fault;
}

nlohmann::json toJson(const Fault& fault) {
    const char* kind = "";
    for (const auto& [value, name] : kKindNames) {
        if (fault.kind == value) {
            kind = name;
        }
    }
    return {{"path", fault.path},       {"kind", kind},
            {"delayMs", fault.delayMs}, {"body", fault.body},
            {"count", fault.remaining}, {"match", fault.match}};
}

void FaultTable::set(Fault fault) {
    std::lock_guard lock(m_mutex);
    // The key copies both texts before the fault is moved into the map. Replacing an entry also
    // restarts its count.
    auto key = std::make_pair(fault.path, fault.match);
    m_faults[std::move(key)] = std::move(fault);
}

void FaultTable::clear() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> FaultTable::take(const std::string& path, const std::vector<std::string_view>& texts) {
    std::lock_guard lock(m_mutex);
    const auto carries = [&texts](const std::string& match) {
        return std::any_of(texts.begin(), texts.end(), [&match](std::string_view text) {
            return text.find(match) != std::string_view::npos;
        });
    };
    // A fault for this request's own text wins over the path's fault for every request.
    auto it = m_faults.end();
    // Keys sort by path, then match text, so the search starts at the path's first entry and ends
    // when the path changes. If several match texts are found, the first in sort order wins: "A1"
    // before "B2".
    for (auto candidate = m_faults.lower_bound({path, std::string()});
         candidate != m_faults.end() && candidate->first.first == path; ++candidate) {
        if (!candidate->first.second.empty() && carries(candidate->first.second)) {
            it = candidate;
            break;
        }
    }
    if (it == m_faults.end()) {
        it = m_faults.find({path, std::string()});
    }
    if (it == m_faults.end()) {
        // The whole service is down: every path that has no fault of its own.
        it = m_faults.find({std::string(kEveryPath), std::string()});
        if (it == m_faults.end()) {
            return std::nullopt;
        }
    }
    // Copied first, because the entry may be erased below. The copy still counts the current hit:
    // with a count of 2, the first request gets 2, the second gets 1 and removes the entry. A
    // count of -1 is never lowered.
    Fault fault = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0) {
        m_faults.erase(it);
    }
    return fault;
}

std::vector<Fault> FaultTable::list() const {
    std::lock_guard lock(m_mutex);
    std::vector<Fault> faults;
    for (const auto& [key, fault] : m_faults) {
        faults.push_back(fault);
    }
    return faults;
}

} // namespace corvel::cloudsim
