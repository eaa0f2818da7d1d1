// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/video_sink.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace corvel::camsim {

/// A camera's live picture played into a VideoSink from a thread of its own, about ten frames a
/// second, until stopped or destroyed.
class VideoFeed {
public:
    VideoFeed(std::string ip, VideoSink sink);
    ~VideoFeed();
    VideoFeed(const VideoFeed&) = delete;
    VideoFeed& operator=(const VideoFeed&) = delete;

private:
    void run();

    std::string m_ip;
    VideoSink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace corvel::camsim
