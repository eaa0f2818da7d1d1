// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPoint>
#include <QWidget>

namespace corvel {

/// The title strip of a borderless window: a panel that drags its window, with the caption and
/// the "一" (minimise) and "X" (close) labels on the right.
class TitleStrip : public QWidget {
    Q_OBJECT
public:
    TitleStrip(const QString& caption, QWidget* parent);

    QLabel* caption() const { return m_caption; }
    QLabel* closeLabel() const { return m_close; }
    QLabel* minimiseLabel() const { return m_minimise; }

signals:
    void closeClicked();
    void minimiseClicked();

protected:
    void mousePressEvent(class QMouseEvent* event) override;
    void mouseMoveEvent(class QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_caption;
    QLabel* m_minimise;
    QLabel* m_close;
    QPoint m_grab;
};

} // namespace corvel
