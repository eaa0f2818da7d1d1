// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvel::cloudsim {

enum class FaultKind {
    Delay,     ///< wait, then answer normally
    Status500, ///< HTTP 500 with the given body
    Garbage,   ///< HTTP 200 with a body that is not JSON
    Empty,     ///< HTTP 200 with an empty body
    Drop,      ///< close the connection before the reply is complete
};

/// A fault for one path (without the query). Every kind waits delayMs first.
struct Fault {
    std::string path;
    FaultKind kind = FaultKind::Delay;
    int delayMs = 0;
    std::string body;
    int remaining = -1; ///< how many requests it hits; -1 = until cleared
};

/// Reads {"path","kind","delayMs","body","count"}; nullopt with the reason when malformed.
std::optional<Fault> faultFromJson(const nlohmann::json& json, std::string& error);
nlohmann::json toJson(const Fault& fault);

/// Faults by path. Thread-safe.
class FaultTable {
public:
    /// Replaces the fault of the same path.
    void set(Fault fault);
    void clear();
    /// The fault for this request, counting it against the fault's remaining hits.
    std::optional<Fault> take(const std::string& path);
    std::vector<Fault> list() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Fault> m_faults;
};

} // namespace corvel::cloudsim
