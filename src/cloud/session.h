// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloud/lane_list.h"
#include "platform/code_page.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

/// The login reply of the cloud service, kept whole. Immutable once made: a new login makes a new
/// Session, so a reader on any thread can keep one it was handed for as long as it likes.
class Session {
public:
    /// The reply parsed, or nothing when the text is empty or not JSON.
    static std::optional<Session> fromReply(std::string_view reply, const CodePage& codePage);
    /// Stands for "no login yet": code -999, empty message, data an empty text, so every data
    /// member reads as "".
    static Session placeholder();

    const nlohmann::json& json() const { return m_json; }

    std::int64_t code() const;
    std::string message() const;
    /// The car-park id, as text even when the service sends a number.
    std::string id() const;
    std::string token() const;
    std::string account() const;
    std::string closegate() const;

private:
    explicit Session(nlohmann::json json) : m_json(std::move(json)) {}

    nlohmann::json m_json;
};

/// Owns the program's one Session and one LaneList. Both are replaced whole, never edited, and
/// handed out as read-only snapshots: a reader keeps the values it took even while a later login
/// replaces them. Any thread may read; the login (engine thread) writes.
class SessionHolder {
public:
    /// Nothing before the first login.
    std::shared_ptr<const Session> session() const;
    /// Nothing before the first login that fetched or loaded a lane list.
    std::shared_ptr<const LaneList> laneList() const;

    void replaceSession(Session session);
    void replaceLaneList(LaneList laneList);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Session> m_session;
    std::shared_ptr<const LaneList> m_laneList;
};

} // namespace corvel
