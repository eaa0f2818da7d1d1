// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/lane_video_panel.h"

#include "ui/common/screen_post.h"

#include <QPainter>

#include <cstring>
#include <utility>

namespace corvel {

LaneVideoPanel::LaneVideoPanel(int lane, LaneVideoRouter& router, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlVideo%1").arg(lane));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_registration =
        router.registerLane(lane, [this](const std::uint32_t* pixels, int width, int height,
                                         int bytesPerLine) { receive(pixels, width, height, bytesPerLine); });
}

LaneVideoPanel::~LaneVideoPanel() {
    // Waits until no library thread is inside receive(); queued repaints die with the panel.
    m_registration.reset();
}

void LaneVideoPanel::receive(const std::uint32_t* pixels, int width, int height, int bytesPerLine) {
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine < width * 4) {
        return;
    }
    // The copy is made outside the lock; the screen only ever waits for a pointer swap.
    QImage frame(width, height, QImage::Format_RGB32);
    const auto* source = reinterpret_cast<const uchar*>(pixels);
    for (int y = 0; y < height; ++y) {
        std::memcpy(frame.scanLine(y), source + static_cast<std::ptrdiff_t>(y) * bytesPerLine,
                    static_cast<std::size_t>(width) * 4);
    }
    {
        const std::lock_guard lock(m_frameLock);
        std::swap(m_latest, frame);
    }
    // One repaint in flight at a time: frames that come meanwhile only replace the newest.
    if (!m_repaintAsked.exchange(true)) {
        postToScreen(this, [this] {
            m_repaintAsked = false;
            update();
        });
    }
    // The old frame is released here, on the library's thread, not under the lock.
}

QImage LaneVideoPanel::latestFrame() const {
    const std::lock_guard lock(m_frameLock);
    return m_latest;
}

void LaneVideoPanel::setCaption(const QString& caption) {
    if (caption != m_caption) {
        m_caption = caption;
        update();
    }
}

void LaneVideoPanel::setBackground(const QColor& colour) {
    if (colour != m_background) {
        m_background = colour;
        update();
    }
}

void LaneVideoPanel::paintEvent(QPaintEvent*) {
    const QImage frame = latestFrame();
    QPainter painter(this);
    if (frame.isNull()) {
        painter.fillRect(rect(), m_background);
    } else {
        painter.drawImage(rect(), frame);
        ++m_painted;
    }
    if (!m_caption.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_caption);
    }
}

void LaneVideoPanel::mousePressEvent(QMouseEvent* event) {
    if (m_onClick) {
        m_onClick();
    }
    QWidget::mousePressEvent(event);
}

} // namespace corvel
