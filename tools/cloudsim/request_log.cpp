// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/request_log.h"

#include "cloudsim/wire.h"

#include <algorithm>

namespace corvel::cloudsim {

// Keeps the newest requests in memory and turns single entries into JSON. Storing a request
// numbers it and evicts from the front under one lock, so sequence numbers rise without gaps from
// front to back. Readers get copies under the same mutex and can poll by passing the last number
// they saw. With a limit of 3, five additions leave entries 3, 4 and 5 and a dropped count of 2.
void RequestLog::add(LoggedRequest request) {
    std::lock_guard lock(m_mutex);
    request.seq = m_nextSeq++;
    m_entries.push_back(std::move(request));
    while (m_entries.size() > m_limit) {
        m_entries.pop_front();
        ++m_dropped;
    }
}

std::vector<LoggedRequest> RequestLog::since(std::uint64_t since) const {
    std::lock_guard lock(m_mutex);
    // Entries are in rising seq order, so everything from the first match onward qualifies.
    auto first = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const LoggedRequest& r) { return r.seq > since; });
    return {first, m_entries.end()};
}

void RequestLog::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    // Numbering restarts here, so a reader holding an older seq has to begin again from 0 or it
    // would miss the new entries.
    m_nextSeq = 1;
    m_dropped = 0;
}

std::uint64_t RequestLog::lastSeq() const {
    std::lock_guard lock(m_mutex);
    return m_nextSeq - 1;
}

std::uint64_t RequestLog::dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

nlohmann::json toJson(const LoggedRequest& request, const CodePage& codePage) {
    auto text = [&](const std::string& bytes) -> nlohmann::json {
        auto decoded = textFromPeer(bytes, codePage);
        return decoded ? nlohmann::json(*decoded) : nlohmann::json(nullptr);
    };
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : request.headers) {
        // Each pair becomes a two-element array, which keeps repeated header names and their
        // order.
        headers.push_back({name, value});
    }
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& part : request.parts) {
        parts.push_back({{"name", part.name},
                         {"filename", part.filename},
                         {"contentType", part.contentType},
                         {"content", text(part.content)},
                         {"contentBase64", base64(part.content)}});
    }
    return {{"seq", request.seq},
            {"method", request.method},
            {"path", request.path},
            {"query", text(request.query)},
            {"headers", headers},
            {"body", text(request.body)},
            {"bodyBase64", base64(request.body)},
            {"parts", parts}};
}

} // namespace corvel::cloudsim
