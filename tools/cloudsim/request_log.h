// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace corvel {
class CodePage;
}

namespace corvel::cloudsim {

/// One part of a multipart form, in the order it arrived.
struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

/// A request exactly as it reached the simulator.
struct LoggedRequest {
    std::uint64_t seq = 0; ///< 1 for the first request since the log was last cleared
    std::string method;
    std::string path;
    std::string query; ///< raw, without the '?'
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;            ///< exact bytes (empty for a multipart form: see parts)
    std::vector<FormPart> parts; ///< multipart form parts, in order
};

/// Every request the simulator served (control requests excluded), oldest first. Bounded: past the
/// limit the oldest entries go and dropped() counts them. Thread-safe.
class RequestLog {
public:
    explicit RequestLog(std::size_t limit) : m_limit(limit) {}

    void add(LoggedRequest request);
    /// Entries whose seq is greater than `since`.
    std::vector<LoggedRequest> since(std::uint64_t since) const;
    void clear();
    std::uint64_t lastSeq() const;
    std::uint64_t dropped() const;

private:
    mutable std::mutex m_mutex;
    std::size_t m_limit;
    std::deque<LoggedRequest> m_entries;
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_dropped = 0;
};

/// An entry as JSON: bodies both as exact bytes (base64) and as text when they decode.
nlohmann::json toJson(const LoggedRequest& request, const CodePage& codePage);

} // namespace corvel::cloudsim
