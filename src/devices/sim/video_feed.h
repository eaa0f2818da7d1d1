// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/video_sink.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvel::camsim {

/// The size and rate of a camera's live picture.
struct VideoFormat {
    int width = 480;
    int height = 270;
    int fps = 10;
};

/// A camera's live picture played into a VideoSink from a thread of its own at the camera's rate,
/// until stopped or destroyed. Drawing a large frame costs more than a real camera spends
/// handing one over, so a short loop of frames is drawn once and played round; only the time
/// stamp is redrawn, when its second changes. A frame that falls behind its time is skipped, as
/// a camera's stream does, rather than sent late.
class VideoFeed {
public:
    VideoFeed(std::string ip, VideoSink sink, VideoFormat format = {});
    ~VideoFeed();
    VideoFeed(const VideoFeed&) = delete;
    VideoFeed& operator=(const VideoFeed&) = delete;

    /// How many frames the loop holds for a format: as many as fit a few megabytes, at least two.
    static int loopLength(const VideoFormat& format);

private:
    void run();

    std::string m_ip;
    VideoSink m_sink;
    VideoFormat m_format;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace corvel::camsim
