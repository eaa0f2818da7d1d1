// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/sim/sim_network.h"
#include "devices/sim/video_feed.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvel::camsim {

/// A library's open connections, by the key the library hands out: the camera behind each, its
/// recognition subscription and its live picture. Removing a connection (or clearing the table)
/// ends its subscription and its picture thread before returning.
class SessionTable {
public:
    explicit SessionTable(int firstKey = 1) : m_nextKey(firstKey) {}
    ~SessionTable() { clear(); }
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    /// A new connection to camera uid; its key.
    int add(int uid);
    bool contains(int key) const;
    /// The camera of a connection after its response delay; nullopt when the key is unknown or
    /// the camera does not answer.
    std::optional<SimCamera> reach(int key) const;
    /// Replaces the connection's recognition listener (an empty one only removes it).
    bool listen(int key, RecognitionListener listener);
    /// Starts or stops (sink null) the connection's live picture.
    bool play(int key, const VideoSink* sink);
    bool remove(int key);
    /// Every connection's key with its camera uid.
    std::map<int, int> cameras() const;
    void clear();

private:
    struct Session {
        int uid = 0;
        int subscription = 0;
        std::unique_ptr<VideoFeed> feed;
    };

    mutable std::mutex m_mutex;
    std::map<int, Session> m_sessions;
    int m_nextKey;
};

} // namespace corvel::camsim
