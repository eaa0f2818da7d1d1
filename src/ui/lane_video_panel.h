// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/lane_video_router.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <mutex>

namespace corvel {

/// A lane's video panel (pnlVideoN): takes frames straight from the camera library's thread
/// through the lane's router slot and paints the newest one. The library thread only copies the
/// frame and asks for a repaint; the screen thread never waits for the library.
class LaneVideoPanel : public QWidget {
    Q_OBJECT
public:
    LaneVideoPanel(LaneVideoRouter& router, int lane, QWidget* parent = nullptr);
    /// Stops taking frames before the widget goes.
    ~LaneVideoPanel() override;

    /// The click handler (panel clicks select the lane's camera).
    void setOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }
    /// Frames painted so far (for tests and the status).
    int framesShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void takeFrame(const std::uint32_t* pixels, int width, int height, int bytesPerLine);

    mutable std::mutex m_mutex;
    QImage m_frame;
    int m_frames = 0;
    std::function<void()> m_onClick;
    /// Last: dropped first, so no frame arrives into a half-destroyed panel.
    LaneVideoRouter::Registration m_registration;
};

} // namespace corvel
