// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::cloudsim {

enum class FaultKind {
    Delay,     ///< wait, then answer normally
    Status500, ///< HTTP 500 with the given body
    Garbage,   ///< HTTP 200 with a body that is not JSON
    Empty,     ///< HTTP 200 with an empty body
    Drop,      ///< close the connection before the reply is complete
};

/// The path of a fault that hits every path without a fault of its own: the service is down.
inline constexpr const char* kEveryPath = "*";

/// A fault for one path (without the query), or for every path (kEveryPath). Every kind waits
/// delayMs first.
struct Fault {
    std::string path;
    FaultKind kind = FaultKind::Delay;
    int delayMs = 0;
    std::string body;
    int remaining = -1; ///< how many requests it hits; -1 = until cleared
    /// "" hits every request of the path; otherwise only requests whose URL or body contains
    /// this text (a lane's serial, a plate), so one lane can be made slow while others are not.
    std::string match{};
};

/// Reads {"path","kind","delayMs","body","count","match"}; nullopt with the reason when malformed.
std::optional<Fault> faultFromJson(const nlohmann::json& json, std::string& error);
nlohmann::json toJson(const Fault& fault);

/// Faults by path and match text. Thread-safe.
class FaultTable {
public:
    /// Replaces the fault of the same path and match text.
    void set(Fault fault);
    void clear();
    /// The fault for a request of this path whose URL, body and other texts are `texts`,
    /// counting it against the fault's remaining hits. A fault whose match text is found wins
    /// over the path's fault without one.
    std::optional<Fault> take(const std::string& path, const std::vector<std::string_view>& texts = {});
    std::vector<Fault> list() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, Fault> m_faults; ///< by path, match
};

} // namespace corvel::cloudsim
