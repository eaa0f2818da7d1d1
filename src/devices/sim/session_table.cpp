// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/session_table.h"

#include <utility>

namespace corvel::camsim {

// Keeps one entry per open connection and mirrors it in the shared network: adding a key counts a
// session there, and removing the key or clearing the table gives back its subscription and its
// count. Between those calls a key can gain, swap or lose a listener and a picture feed. One mutex
// guards the map; waits for a camera's delay happen after it is released, so a slow camera does
// not block the other keys.
int SessionTable::add(int uid) {
    int key = 0;
    {
        std::lock_guard lock(m_mutex);
        key = m_nextKey++;
        m_sessions[key].uid = uid;
    }
    simNetwork().countSession(uid, 1);
    return key;
}

bool SessionTable::contains(int key) const {
    std::lock_guard lock(m_mutex);
    return m_sessions.count(key) == 1;
}

std::optional<SimCamera> SessionTable::reach(int key) const {
    int uid = 0;
    {
        // Only the uid is copied under the lock, because answer() below sleeps the camera's delay.
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(key);
        if (found == m_sessions.end()) {
            return std::nullopt;
        }
        uid = found->second.uid;
    }
    return simNetwork().answer(uid);
}

bool SessionTable::listen(int key, RecognitionListener listener) {
    int old = 0;
    int uid = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(key);
        if (found == m_sessions.end()) {
            return false;
        }
        // Zero marks "no subscription". Ids start at 1, so unsubscribing 0 does nothing.
        old = std::exchange(found->second.subscription, 0);
        uid = found->second.uid;
    }
    simNetwork().unsubscribe(old);
    if (!listener) {
        return true;
    }
    const int subscription = simNetwork().subscribe(uid, std::move(listener));
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(key);
    if (found == m_sessions.end() || found->second.subscription != 0) {
        // Closed (or given another listener) meanwhile: this one is not wanted.
        simNetwork().unsubscribe(subscription);
        // If two calls race on one key, the first to store its id wins; the other drops its own
        // and still returns true. False means the key was removed.
        return found != m_sessions.end();
    }
    found->second.subscription = subscription;
    return true;
}

bool SessionTable::play(int key, const VideoSink* sink) {
    // Declared before the lock, so it is destroyed after the unlock: the old feed ends without
    // holding up the table.
    std::unique_ptr<VideoFeed> old;
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(key);
    if (found == m_sessions.end()) {
        return false;
    }
    old = std::move(found->second.feed);
    if (sink) {
        const auto camera = simNetwork().camera(found->second.uid);
        VideoFormat format;
        if (camera) {
            format = {camera->videoWidth, camera->videoHeight, camera->videoFps};
        }
        found->second.feed = std::make_unique<VideoFeed>(camera ? camera->ip : std::string(), *sink, format);
    }
    return true;
}

bool SessionTable::remove(int key) {
    // Owns the feed once the entry is erased, so the picture ends on return, outside the lock.
    Session session;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(key);
        if (found == m_sessions.end()) {
            return false;
        }
        session = std::move(found->second);
        m_sessions.erase(found);
    }
    simNetwork().unsubscribe(session.subscription);
    simNetwork().countSession(session.uid, -1);
    return true;
}

std::map<int, int> SessionTable::cameras() const {
    std::lock_guard lock(m_mutex);
    std::map<int, int> cameras;
    for (const auto& [key, session] : m_sessions) {
        cameras.emplace(key, session.uid);
    }
    return cameras;
}

void SessionTable::clear() {
    std::map<int, Session> sessions;
    {
        std::lock_guard lock(m_mutex);
        // m_nextKey is not reset, so keys handed out earlier stay unknown.
        sessions.swap(m_sessions);
    }
    for (auto& [key, session] : sessions) {
        simNetwork().unsubscribe(session.subscription);
        simNetwork().countSession(session.uid, -1);
    }
}

} // namespace corvel::camsim
