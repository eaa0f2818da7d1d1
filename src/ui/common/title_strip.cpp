// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/title_strip.h"

#include <QHBoxLayout>
#include <QMouseEvent>

namespace corvel {

// Draws a window's title bar and turns mouse input on it into window moves and two signals. The
// labels' mouse releases come through the event filter and are emitted as close or minimise; the
// owner connects these and acts on them. A left press elsewhere stores the grab point that later
// moves rely on.
TitleStrip::TitleStrip(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(caption, this)),
      m_minimise(new QLabel(QStringLiteral("一"), this)), m_close(new QLabel(QStringLiteral("X"), this)) {
    setObjectName(QStringLiteral("Panel1"));
    m_caption->setObjectName(QStringLiteral("Label3"));
    // A QWidget subclass does not paint its style sheet background without this.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("#Panel1 { background: #1f4e79; } QLabel { color: white; font-size: 14px; }"));
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->addWidget(m_caption);
    row->addStretch(1);
    for (QLabel* label : {m_minimise, m_close}) {
        label->setCursor(Qt::PointingHandCursor);
        label->setContentsMargins(8, 0, 8, 0);
        label->installEventFilter(this);
        row->addWidget(label);
    }
}

bool TitleStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_close) {
            emit closeClicked();
            return true;
        }
        if (watched == m_minimise) {
            emit minimiseClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TitleStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Pressing at (500, 310) with the frame at (400, 300) stores (100, 10); dragging to (520,
        // 330) then moves the window to (420, 320).
        m_grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
}

void TitleStrip::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        window()->move(event->globalPosition().toPoint() - m_grab);
    }
}

} // namespace corvel
