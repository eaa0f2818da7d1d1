// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/lane_video_panel.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvel {

// Carries camera frames from a router callback to the screen. takeFrame() copies the pixels on the
// calling thread, puts the copy in m_frame under m_mutex and queues a repaint; paintEvent() takes
// m_frame under the same lock and draws it. Frames that arrive between two repaints replace one
// another, so the last one is drawn.
LaneVideoPanel::LaneVideoPanel(LaneVideoRouter& router, int lane, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlVideo%1").arg(lane));
    setMinimumSize(320, 200);
    setAutoFillBackground(true);
    m_registration = router.registerLane(
        lane, [this](const std::uint32_t* pixels, int width, int height, int bytesPerLine) {
            takeFrame(pixels, width, height, bytesPerLine);
        });
}

LaneVideoPanel::~LaneVideoPanel() {
    m_registration.reset();
}

void LaneVideoPanel::takeFrame(const std::uint32_t* pixels, int width, int height, int bytesPerLine) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // The pixels live only during the call: copy them.
    QImage copy =
        QImage(reinterpret_cast<const uchar*>(pixels), width, height, bytesPerLine, QImage::Format_RGB32)
            .copy();
    {
        std::lock_guard lock(m_mutex);
        m_frame = std::move(copy);
        ++m_frames;
    }
    // Queued because update() belongs on the widget's own thread, and this may run on another.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

int LaneVideoPanel::framesShown() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void LaneVideoPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QImage frame;
    {
        std::lock_guard lock(m_mutex);
        // Assigning a QImage shares its pixels, so the lock is held only briefly and the slow
        // drawing runs outside it.
        frame = m_frame;
    }
    if (frame.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawImage(rect(), frame);
}

void LaneVideoPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_onClick) {
        m_onClick();
    }
    QWidget::mousePressEvent(event);
}

} // namespace corvel
