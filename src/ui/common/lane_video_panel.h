// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/lane_video_router.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace corvel {

/// A lane's video panel (pnlVideoN). Frames come from a camera library's thread through the lane
/// video router: the newest is copied aside under a small lock and one repaint is asked for; the
/// screen thread paints whatever is newest when it gets round to it, so frames it cannot paint in
/// time are dropped and neither side ever waits for the other. A caption (an open failure) is
/// drawn over the panel when set.
class LaneVideoPanel : public QWidget {
public:
    /// Registers with router for lane; the registration goes before the panel does.
    LaneVideoPanel(int lane, LaneVideoRouter& router, QWidget* parent = nullptr);
    ~LaneVideoPanel() override;

    void setCaption(const QString& caption);
    /// What the panel shows where there is no picture yet (black unless a click coloured it).
    void setBackground(const QColor& colour);
    QColor background() const { return m_background; }
    QString caption() const { return m_caption; }
    /// Frames painted so far (screen thread).
    std::uint64_t framesPainted() const { return m_painted; }
    /// The frame the panel paints next; null before the first. Any thread.
    QImage latestFrame() const;
    /// What a click on the panel does (a lane's camera is selected).
    void setOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// On the library's thread.
    void receive(const std::uint32_t* pixels, int width, int height, int bytesPerLine);

    mutable std::mutex m_frameLock;
    QImage m_latest;
    std::atomic<bool> m_repaintAsked{false};
    QString m_caption;
    QColor m_background{Qt::black};
    std::uint64_t m_painted = 0;
    std::function<void()> m_onClick;
    /// Last: dropped first, so no frame enters the members above once the panel starts to go.
    LaneVideoRouter::Registration m_registration;
};

} // namespace corvel
