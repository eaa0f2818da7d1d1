// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/video_feed.h"

#include "devices/sim/scene.h"

#include <chrono>

namespace corvel::camsim {

namespace {
constexpr int kFrameWidth = 480;
constexpr int kFrameHeight = 270;
constexpr auto kFrameInterval = std::chrono::milliseconds(100);
} // namespace

VideoFeed::VideoFeed(std::string ip, VideoSink sink) : m_ip(std::move(ip)), m_sink(sink) {
    m_thread = std::thread([this] { run(); });
}

VideoFeed::~VideoFeed() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void VideoFeed::run() {
    for (int tick = 0;; ++tick) {
        const QImage frame = videoFrame(m_ip, tick, kFrameWidth, kFrameHeight);
        if (m_sink.frame) {
            m_sink.frame(m_sink.context, reinterpret_cast<const std::uint32_t*>(frame.constBits()),
                         frame.width(), frame.height(), static_cast<int>(frame.bytesPerLine()));
        }
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, kFrameInterval, [this] { return m_stopping; })) {
            return;
        }
    }
}

} // namespace corvel::camsim
