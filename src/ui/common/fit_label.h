// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace corvel {

/// A one-line label that keeps the room it was given and makes its text fit in it: a text too wide
/// for its font is drawn in a smaller one, down to a size still readable, and cut with "…" only
/// below that. Whenever it shows less than its font would, the whole text is its tool tip.
/// text() stays the whole text. Screen thread.
class FitLabel : public QLabel {
    Q_OBJECT
    /// What is drawn and in which font (for checks of what the screen shows).
    Q_PROPERTY(QString shownText READ shownText)
    Q_PROPERTY(QFont shownFont READ shownFont)
public:
    /// The smallest text it shrinks to, in pixels.
    static constexpr int kSmallestPixels = 9;

    explicit FitLabel(QWidget* parent = nullptr);

    /// Sets the whole text and fits it (QLabel::setText works too: the text is fitted when drawn).
    void setFullText(const QString& text);

    QString shownText() const { return m_shownText; }
    QFont shownFont() const { return m_shownFont; }

    /// Its room decides its width, not its text: a long text never widens a layout.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString m_fitted;
    QString m_shownText;
    QFont m_shownFont;
    bool m_ownToolTip = false;
};

} // namespace corvel
