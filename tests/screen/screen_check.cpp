// SPDX-License-Identifier: GPL-3.0-or-later
#include "screen_check.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvel::test {
namespace {

constexpr double kMinimumContrast = 4.5;
/// Rows of a grid worth reading: what the window shows without scrolling.
constexpr int kGridRows = 30;

double channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

QString nameOf(const QWidget& widget) {
    const QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                       : widget.objectName();
    const QWidget* parent = widget.parentWidget();
    return parent && !widget.isWindow() && !parent->objectName().isEmpty()
               ? parent->objectName() + u'/' + name
               : name;
}

QPalette::ColorGroup groupOf(const QWidget& widget) {
    return widget.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

/// Whether widget paints its own background (otherwise its parent's shows through).
bool paintsBackground(const QWidget& widget) {
    return widget.isWindow() || widget.autoFillBackground() || widget.testAttribute(Qt::WA_StyledBackground);
}

/// The colour text drawn on widget sits on: the nearest widget, itself first, that paints.
QColor backgroundUnder(const QWidget& widget) {
    for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        const QColor colour = w->palette().color(groupOf(widget), w->backgroundRole());
        // A transparent background lets its parent's show through.
        if (paintsBackground(*w) && colour.alpha() > 0) {
            return colour;
        }
    }
    return widget.palette().color(groupOf(widget), QPalette::Window);
}

struct Reading {
    QString text;
    QFont font;
    QColor foreground;
    QColor background;
    QRect room;         ///< where the text must fit, in the widget's coordinates
    bool wraps = false; ///< the text may take several lines of room
    int extraWidth = 0; ///< what the widget draws beside the text (an indicator)
};

QSize needed(const Reading& r) {
    const QFontMetrics metrics(r.font);
    if (r.wraps) {
        const QRect bound =
            metrics.boundingRect(QRect(0, 0, std::max(1, r.room.width()), 100000), Qt::TextWordWrap, r.text);
        return {bound.width() + r.extraWidth, bound.height()};
    }
    int width = 0;
    const QStringList lines = r.text.split(u'\n');
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    return {width + r.extraWidth, metrics.height() * static_cast<int>(lines.size())};
}

void check(const QString& name, const Reading& r, QStringList& faults) {
    if (r.text.trimmed().isEmpty()) {
        return;
    }
    const QSize need = needed(r);
    if (need.width() > r.room.width() || need.height() > r.room.height()) {
        faults << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                      .arg(name, r.text)
                      .arg(need.width())
                      .arg(need.height())
                      .arg(r.room.width())
                      .arg(r.room.height());
    }
    const double ratio = contrastRatio(r.foreground, r.background);
    if (ratio < kMinimumContrast) {
        faults << QStringLiteral("%1 \"%2\": contrast %3:1 (%4 on %5)")
                      .arg(name, r.text)
                      .arg(ratio, 0, 'f', 2)
                      .arg(r.foreground.name(), r.background.name());
    }
}

Reading readLabel(const QLabel& label) {
    Reading r;
    r.text = label.text();
    r.font = label.font();
    // A label that fits its text to its room by itself says what it shows.
    const QVariant shownText = label.property("shownText");
    if (shownText.isValid()) {
        r.text = shownText.toString();
        r.font = label.property("shownFont").value<QFont>();
    }
    const int margin = label.margin();
    r.room = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    r.wraps = label.wordWrap();
    r.foreground = label.palette().color(groupOf(label), label.foregroundRole());
    r.background = backgroundUnder(label);
    return r;
}

Reading readPushButton(const QPushButton& button) {
    Reading r;
    r.text = button.text();
    r.font = button.font();
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.features = button.isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    r.room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    if (!button.icon().isNull()) {
        r.extraWidth = button.iconSize().width() + 4;
    }
    r.foreground = button.palette().color(groupOf(button), button.foregroundRole());
    r.background = button.palette().color(groupOf(button), button.backgroundRole());
    if (button.isFlat()) {
        r.background = backgroundUnder(*button.parentWidget());
    }
    return r;
}

Reading readIndicatorButton(const QAbstractButton& button) {
    Reading r;
    r.text = button.text();
    r.font = button.font();
    r.room = button.rect();
    // The box or circle before the caption, and the gap after it.
    const QSize hint = button.sizeHint();
    r.extraWidth = std::max(0, hint.width() - QFontMetrics(button.font()).horizontalAdvance(button.text()));
    r.foreground = button.palette().color(groupOf(button), button.foregroundRole());
    r.background = backgroundUnder(button);
    return r;
}

Reading readEdit(const QLineEdit& edit) {
    Reading r;
    r.text = edit.displayText();
    r.font = edit.font();
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth =
        edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    // The edit keeps two pixels of its own on each side of the text.
    r.room = edit.style()
                 ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                 .marginsRemoved(edit.textMargins())
                 .adjusted(2, 0, -2, 0);
    r.foreground = edit.palette().color(groupOf(edit), edit.foregroundRole());
    r.background = edit.palette().color(groupOf(edit), edit.backgroundRole());
    return r;
}

void checkGrid(const QTableView& grid, QStringList& faults) {
    const QAbstractItemModel* model = grid.model();
    if (model == nullptr) {
        return;
    }
    const QFontMetrics metrics(grid.font());
    // A cell keeps a few pixels of its own around the text (the style's focus frame and margin).
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) * 2 + 2;
    const int rows = std::min(model->rowCount(), kGridRows);
    for (int column = 0; column < model->columnCount(); ++column) {
        if (grid.isColumnHidden(column)) {
            continue;
        }
        const int width = grid.columnWidth(column);
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        for (int row = 0; row < rows; ++row) {
            const QModelIndex cell = model->index(row, column);
            const QString text = cell.data().toString();
            const int need = metrics.horizontalAdvance(text) + 2 * margin;
            // A cell may show a long text cut on its one line when the whole of it shows on hover.
            const bool onHover = !grid.wordWrap() && cell.data(Qt::ToolTipRole).toString() == text;
            if (need > width && !onHover) {
                faults << QStringLiteral("%1 column \"%2\" row %3 \"%4\": needs %5, has %6")
                              .arg(nameOf(grid), caption)
                              .arg(row)
                              .arg(text)
                              .arg(need)
                              .arg(width);
                break;
            }
        }
    }
}

} // namespace

double relativeLuminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList unreadable(const QWidget& window) {
    QStringList faults;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(&window));
    for (QWidget* widget : widgets) {
        // Greyed-out controls are exempt from the contrast rule, and take no input anyway.
        if (!widget->isVisible() || !widget->isEnabled() || widget->width() <= 0) {
            continue;
        }
        // A window of its own (a box made on top of this one) is checked as its own window.
        if (widget != &window && widget->window() != &window) {
            continue;
        }
        widget->ensurePolished();
        const QString name = nameOf(*widget);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->pixmap().isNull() && label->textFormat() != Qt::RichText) {
                check(name, readLabel(*label), faults);
            }
        } else if (auto* push = qobject_cast<QPushButton*>(widget)) {
            check(name, readPushButton(*push), faults);
        } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
            check(name, readIndicatorButton(*qobject_cast<QAbstractButton*>(widget)), faults);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // An edit inside a grid is the grid's cell editor.
            if (qobject_cast<QAbstractItemView*>(edit->parentWidget()) == nullptr) {
                check(name, readEdit(*edit), faults);
            }
        } else if (auto* grid = qobject_cast<QTableView*>(widget)) {
            checkGrid(*grid, faults);
        }
    }
    return faults;
}

} // namespace corvel::test
