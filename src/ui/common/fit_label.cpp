// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/fit_label.h"

#include "ui/common/plain_texts.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace corvel {

// Draws a label's text shrunk or cut to the width it has. fit() does the measuring and stores the
// text and font to draw, and paintEvent() draws those instead of QLabel's own. It runs again
// whenever text, size, font or style changes.
FitLabel::FitLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fit();
}

void FitLabel::setFullText(const QString& text) {
    if (text == this->text()) {
        return;
    }
    setText(text);
    fit();
    update();
}

QSize FitLabel::sizeHint() const {
    // Eight digits wide whatever the text, so layouts do not follow its length.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("0")) * 8, metrics.height() + 2 * margin()};
}

QSize FitLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void FitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FitLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet or font set later changes the font the text starts from.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit();
    }
}

void FitLabel::fit() {
    const QString whole = text();
    m_fitted = whole;
    const int room = contentsRect().width() - 2 * margin();
    QFont font = this->font();
    QString shown = whole;
    if (QFontMetrics(font).horizontalAdvance(whole) > room) {
        // pixelSize() is -1 for a font set in points; QFontInfo then gives the real pixel size.
        const int start = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
        int size = start;
        // Starting at 14 with a text that fits at 11, it tries 13, 12 and 11 and stops. A font
        // already at 9 or below is not shrunk.
        while (size > kSmallestPixels) {
            font.setPixelSize(--size);
            if (QFontMetrics(font).horizontalAdvance(whole) <= room) {
                break;
            }
        }
        // Returns the text whole if the loop found a fitting size. The room can be negative in a
        // very narrow label, hence the lower bound.
        shown = QFontMetrics(font).elidedText(whole, Qt::ElideRight, std::max(0, room));
    }
    m_shownText = shown;
    m_shownFont = font;
    // A smaller font alone also counts as cut, even with every character shown.
    const bool cut = shown != whole || font != this->font();
    // A tool tip of someone else's is left alone.
    if (cut) {
        setToolTip(plainToolTip(whole));
        m_ownToolTip = true;
    } else if (m_ownToolTip) {
        setToolTip({});
        m_ownToolTip = false;
    }
}

void FitLabel::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    // Whoever set the text through QLabel::setText did not fit it.
    if (text() != m_fitted) {
        fit();
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setFont(m_shownFont);
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), m_shownText, foregroundRole());
}

} // namespace corvel
