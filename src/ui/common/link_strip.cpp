// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/link_strip.h"

#include "ui/common/plain_texts.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace corvel {

namespace {

// Draws a row of named status lights and keeps them in step with a view model. The constructor
// binds to the model and draws its current snapshot; each later view goes through render(), which
// calls build() only when the names or their number differ and otherwise just updates colours and
// tips. Everything rests on the order of the view's lights: cloud, cameras by lane, boards by
// lane, database. m_lights keeps that same order, so one index serves both lists.
constexpr int kDot = 12;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

/// A name for tests and style sheets: linkCloud, linkCamera2, linkBoard2, linkDatabase.
QString objectNameOf(std::size_t index, std::size_t count) {
    // Two lights are fixed and each lane adds two. With 8 lights there are 3 lanes: indexes 1 to 3
    // are cameras 1 to 3, 4 to 6 are boards 1 to 3, and 7 is the database.
    const int lanes = static_cast<int>((count - 2) / 2);
    const int i = static_cast<int>(index);
    if (i == 0) {
        return QStringLiteral("linkCloud");
    }
    if (i == static_cast<int>(count) - 1) {
        return QStringLiteral("linkDatabase");
    }
    return i <= lanes ? QStringLiteral("linkCamera%1").arg(i) : QStringLiteral("linkBoard%1").arg(i - lanes);
}

// Works on the displayed names themselves, so a change in their wording has to be matched here.
// The lane number may have several digits: "相机12" gives "机12".
QString shortNameOf(const QString& name) {
    if (name == QStringLiteral("云端")) {
        return QStringLiteral("云");
    }
    if (name == QStringLiteral("数据库")) {
        return QStringLiteral("库");
    }
    // "相机3" -> "机3", "屏显3" -> "屏3"
    return name.left(1) == QStringLiteral("相") ? name.mid(1) : name.left(1) + name.mid(2);
}

// There is no default case, so a compiler can warn when a new level is missing here.
const char* levelName(LinkLevel level) {
    switch (level) {
    case LinkLevel::Unknown:
        return "unknown";
    case LinkLevel::Unused:
        return "unused";
    case LinkLevel::Ok:
        return "ok";
    case LinkLevel::Slow:
        return "slow";
    case LinkLevel::Failing:
        return "failing";
    }
    return "";
}

} // namespace

QColor LinkStrip::colourOf(LinkLevel level) {
    switch (level) {
    case LinkLevel::Ok:
        return QColor(0, 200, 0);
    case LinkLevel::Slow:
        return QColor(255, 176, 0);
    case LinkLevel::Failing:
        return QColor(230, 0, 0);
    // Both are grey; the cell's "level" property still tells them apart.
    case LinkLevel::Unknown:
    case LinkLevel::Unused:
        break;
    }
    return QColor(150, 150, 150);
}

LinkStrip::LinkStrip(LinkStripViewModel& view, QWidget* parent)
    : QWidget(parent), m_grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("linkStrip"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(4);
    m_binding = bindViewModel(this, view, [this](const LinkStripView& v) { render(v); });
    render(view.snapshot());
}

LinkStrip::~LinkStrip() {
    m_binding.reset();
}

void LinkStrip::build(const LinkStripView& view) {
    for (Light& light : m_lights) {
        // Deleting a cell takes its dot and name labels with it and removes it from the grid
        // layout, so the pointers in m_lights are stale until the list is cleared.
        delete light.cell;
    }
    m_lights.clear();
    const std::size_t count = view.lights.size();
    // The count is unsigned, so subtracting 2 from 0 or 1 would wrap to a huge number.
    const int lanes = count >= 2 ? static_cast<int>((count - 2) / 2) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        Light light;
        light.cell = new QWidget(this);
        light.cell->setObjectName(objectNameOf(i, count));
        auto* row = new QHBoxLayout(light.cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        light.dot = new QLabel(light.cell);
        light.dot->setFixedSize(kDot, kDot);
        light.name = new QLabel(light.cell);
        light.fullName = q(view.lights[i].name);
        light.shortName = shortNameOf(light.fullName);
        // A rebuild keeps the current mode. Both names are stored so that setCompact() can switch
        // without a view.
        light.name->setText(m_compact ? light.shortName : light.fullName);
        row->addWidget(light.dot);
        row->addWidget(light.name);
        row->addStretch(1);
        // The cloud over the database in the first column, each lane's camera over its board after it.
        const int index = static_cast<int>(i);
        int rowOf = 0;
        int column = 0;
        // The last light is tested first, or it would pass for a board. With 8 lights, index 7
        // goes to row 1, column 0; index 2 to row 0, column 2; index 5 to row 1, column 2.
        if (index == static_cast<int>(count) - 1) {
            rowOf = 1;
        } else if (index > 0 && index <= lanes) {
            column = index;
        } else if (index > lanes) {
            rowOf = 1;
            column = index - lanes;
        }
        m_grid->addWidget(light.cell, rowOf, column);
        m_lights.push_back(light);
    }
}

void LinkStrip::render(const LinkStripView& view) {
    // Only names and their order count here. A change of level or tip keeps the widgets, so a tip
    // being read is not torn down with its label.
    bool same = m_lights.size() == view.lights.size();
    for (std::size_t i = 0; same && i < m_lights.size(); ++i) {
        same = m_lights[i].fullName == q(view.lights[i].name);
    }
    if (!same) {
        build(view);
    }
    // By now both lists have the same length, either found so or just rebuilt. New lights get
    // their first colour here, as build() sets none.
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        const LinkLight& shown = view.lights[i];
        Light& light = m_lights[i];
        // A radius of half the dot's side, 6 of 12 pixels, makes the square label a circle.
        light.dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: %2px; border: 1px solid white;")
                .arg(colourOf(shown.level).name())
                .arg(kDot / 2));
        light.cell->setProperty("level", QString::fromLatin1(levelName(shown.level)));
        const QString tip = plainToolTip(q(shown.toolTip));
        light.cell->setToolTip(tip);
        light.dot->setToolTip(tip);
        light.name->setToolTip(tip);
    }
}

// Also works before any light exists, since build() reads m_compact.
void LinkStrip::setCompact(bool compact) {
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    m_grid->setHorizontalSpacing(compact ? 6 : 10);
    for (Light& light : m_lights) {
        light.name->setText(compact ? light.shortName : light.fullName);
    }
}

// Measures the stored full names, not the labels, so the answer does not depend on whether the
// strip is compact and a caller can use it to choose the mode.
int LinkStrip::fullWidth() const {
    // Widest name of each column, a dot and the gaps.
    const QFontMetrics metrics(font());
    int width = 0;
    for (int column = 0; column < m_grid->columnCount(); ++column) {
        int widest = 0;
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            QLayoutItem* item = m_grid->itemAtPosition(row, column);
            if (item == nullptr || item->widget() == nullptr) {
                continue;
            }
            // The grid knows only the cell widgets, so the light is found again by its cell.
            for (const Light& light : m_lights) {
                if (light.cell == item->widget()) {
                    widest = std::max(widest, metrics.horizontalAdvance(light.fullName));
                }
            }
        }
        // The 4 and 10 repeat the spacings set in build() and the constructor and must change with
        // them. A widest name of 40 pixels makes 12 + 4 + 40 + 10 = 66; the last column's gap is
        // counted too, which leaves a little room to spare.
        width += kDot + 4 + widest + 10;
    }
    return width;
}

} // namespace corvel
