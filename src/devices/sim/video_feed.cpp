// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/video_feed.h"

#include "devices/sim/scene.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace corvel::camsim {

namespace {
/// What one camera's loop of frames may hold: eight 1080p cameras stay near 200 MB.
constexpr std::int64_t kLoopBytes = 24LL << 20;
// Caps the loop for small pictures: 160 x 120 frames take 76,800 bytes, so 327 would fit, but 96
// are kept.
constexpr int kLongestLoop = 96;
} // namespace

// Sizes and rate are raised to at least 1, which keeps run() from dividing by zero. The thread
// starts last, once the format it reads is final.
VideoFeed::VideoFeed(std::string ip, VideoSink sink, VideoFormat format)
    : m_ip(std::move(ip)), m_sink(sink), m_format(format) {
    m_format.width = std::max(1, m_format.width);
    m_format.height = std::max(1, m_format.height);
    m_format.fps = std::max(1, m_format.fps);
    m_thread = std::thread([this] { run(); });
}

// The flag is set under the mutex so that run() cannot miss the wake-up between testing it and
// going to sleep. The join waits for a sink call in progress, so a feed must not be destroyed from
// its own sink.
VideoFeed::~VideoFeed() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

int VideoFeed::loopLength(const VideoFormat& format) {
    const std::int64_t frameBytes = std::max<std::int64_t>(1, std::int64_t{format.width} * format.height * 4);
    // At four bytes a pixel, 1920 x 1080 gives 3 frames and 480 x 270 gives 48; 7680 x 4320 would
    // give 0 and is raised to 2.
    return static_cast<int>(std::clamp<std::int64_t>(kLoopBytes / frameBytes, 2, kLongestLoop));
}

void VideoFeed::run() {
    const int length = loopLength(m_format);
    std::vector<QImage> loop;
    std::vector<std::int64_t> stampedAt(static_cast<std::size_t>(length), -1);
    loop.reserve(static_cast<std::size_t>(length));
    const auto interval = std::chrono::microseconds(1'000'000 / m_format.fps);
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0;; ++tick) {
        const auto index = static_cast<std::size_t>(tick % length);
        if (loop.size() <= index) {
            // Drawn on first use, so the picture starts at once however long the loop.
            loop.push_back(
                videoFrame(m_ip, static_cast<int>(index), length, m_format.width, m_format.height));
            stampedAt[index] = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        } else {
            const auto second = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            if (stampedAt[index] != second) {
                stampVideoFrame(loop[index], m_ip);
                stampedAt[index] = second;
            }
        }
        // The sink borrows the loop's own pixels. The same image is stamped again on a later
        // round, so the sink must copy what it wants to keep.
        const QImage& frame = loop[index];
        if (m_sink.frame) {
            m_sink.frame(m_sink.context, reinterpret_cast<const std::uint32_t*>(frame.constBits()),
                         frame.width(), frame.height(), static_cast<int>(frame.bytesPerLine()));
        }
        // Counting from the due time, not from now, keeps small delays from adding up. At 10
        // frames a second, a delay of up to 100 ms past the new due time is caught up; a longer
        // one restarts the schedule.
        next += interval;
        const auto now = std::chrono::steady_clock::now();
        if (now > next + interval) {
            next = now; // fell behind: skip what is missed instead of sending a burst
        }
        // The mutex is taken only for the wait, so a slow sink does not hold up the destructor's
        // setting of the flag. A timeout returns false and the loop goes on.
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_until(lock, next, [this] { return m_stopping; })) {
            return;
        }
    }
}

} // namespace corvel::camsim
