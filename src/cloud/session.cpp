// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/session.h"

#include "cloud/json_reader.h"
#include "cloud/reply.h"

namespace corvel {

// Reads login replies and shares the latest session and lane list between threads. The Session
// getters look up their path in the stored JSON on every call, so missing members read as empty or
// 0. SessionHolder guards its two pointers with one mutex, and readers leave with their own shared
// reference.
std::optional<Session> Session::fromReply(std::string_view reply, const CodePage& codePage) {
    auto json = parseReply(reply, codePage);
    if (!json) {
        return std::nullopt;
    }
    return Session(std::move(*json));
}

Session Session::placeholder() {
    return Session(nlohmann::json::parse(kPlaceholderReply));
}

std::int64_t Session::code() const {
    return intAt(m_json, "code");
}

std::string Session::message() const {
    return textAt(m_json, "message");
}

std::string Session::id() const {
    return textAt(m_json, "data.id");
}

std::string Session::token() const {
    return textAt(m_json, "data.token");
}

std::string Session::account() const {
    return textAt(m_json, "data.account");
}

std::string Session::closegate() const {
    return textAt(m_json, "data.closegate");
}

std::shared_ptr<const Session> SessionHolder::session() const {
    std::lock_guard lock(m_mutex);
    return m_session;
}

std::shared_ptr<const LaneList> SessionHolder::laneList() const {
    std::lock_guard lock(m_mutex);
    return m_laneList;
}

void SessionHolder::replaceSession(Session session) {
    // Built before the lock is taken, so readers never wait for the allocation.
    auto next = std::make_shared<const Session>(std::move(session));
    std::lock_guard lock(m_mutex);
    m_session = std::move(next);
}

void SessionHolder::replaceLaneList(LaneList laneList) {
    // Also allocated outside the lock. The session and the lane list are replaced separately, so a
    // reader can see a new one beside an old one.
    auto next = std::make_shared<const LaneList>(std::move(laneList));
    std::lock_guard lock(m_mutex);
    m_laneList = std::move(next);
}

} // namespace corvel
