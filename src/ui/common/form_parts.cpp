// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/form_parts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <cmath>
#include <cstdio>

namespace corvel {

// Turns rows into read-only grids and places and shows windows. makeGrid() joins a GridModel to a
// table view; the view then asks data() for cells, and the model hands the row number and field
// name to the function last given to setRows(), for which the fieldText() overloads can do the
// lookup. The model keeps a span, not a copy, of the column list, so that list must outlive it.
// For windows, showAsAsked() calls centreOnScreen() while nothing has moved the window, and its
// caller keeps the last seen revision between calls.
GridModel::GridModel(std::span<const console_texts::GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(columns) {}

// Count and function change together inside one reset, so a view drops its old indexes and never
// pairs the new count with the old function. What the function refers to must stay valid until the
// next setRows().
void GridModel::setRows(std::size_t count, Cell cell) {
    beginResetModel();
    m_count = count;
    m_cell = std::move(cell);
    endResetModel();
}

// A valid parent is a cell, and cells of a table have no children, hence 0.
int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_count);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // The whole text on hover too: a long one (a picture's path, a remark) is cut in its column.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || !m_cell) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // The function is only ever called with a row below m_count, so it needs no range check of its
    // own for calls from here.
    if (row >= m_count || column >= m_columns.size()) {
        return {};
    }
    return q(m_cell(row, m_columns[column].field));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        static_cast<std::size_t>(section) >= m_columns.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return q(m_columns[static_cast<std::size_t>(section)].caption);
}

// The model is set before the widths because a header without sections ignores them. The view does
// not take ownership of the model.
QTableView* makeGrid(GridModel* model, std::span<const console_texts::GridColumn> columns, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setVisible(false);
    // One line a row: a text too long for its column ends in "…" (whole on hover), never half a
    // second line.
    grid->setWordWrap(false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A given width wins, even for a time column. With width 0, "create_time" is fitted to its
        // text, while "plate" keeps the header's default width.
        if (columns[i].width > 0) {
            grid->setColumnWidth(static_cast<int>(i), columns[i].width);
        } else if (std::string_view(columns[i].field).ends_with("_time")) {
            fitTimeColumn(grid, static_cast<int>(i));
        }
    }
    return grid;
}

// Measures a sample of the same 19 characters' length in the grid's present font, so a later font
// change needs another call. A sample 130 pixels wide gives a column of 146.
void fitTimeColumn(QTableView* grid, int column) {
    // The cell's own margins and focus frame on both sides of the text.
    constexpr int kCellMargins = 16;
    const QFontMetrics metrics(grid->font());
    grid->setColumnWidth(column,
                         metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + kCellMargins);
}

namespace {

// 3.5 becomes "3.50". snprintf stops at 31 characters and a terminator.
std::string money(double amount) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}

} // namespace

std::string fieldText(const InOutRecord& row, std::string_view field) {
    if (field == "id") {
        return std::to_string(row.id);
    }
    if (field == "amount") {
        return money(row.amount);
    }
    // Pointers into row, so only the matching text is copied. A field not listed gives an empty
    // text and so a blank cell; a new text column needs a line here.
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"ip", &row.ip},
        {"sn", &row.sn},
        {"plate", &row.plate},
        {"lane", &row.lane},
        {"create_time", &row.create_time},
        {"worker_id", &row.worker_id},
        {"paction", &row.paction},
        {"other", &row.other},
        {"photo", &row.photo},
    };
    for (const auto& [name, text] : texts) {
        if (name == field) {
            return *text;
        }
    }
    return {};
}

// This record has "op" but neither "amount" nor "paction"; asking for those gives an empty text.
std::string fieldText(const OpLogEntry& row, std::string_view field) {
    if (field == "id") {
        return std::to_string(row.id);
    }
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"ip", &row.ip},
        {"sn", &row.sn},
        {"plate", &row.plate},
        {"lane", &row.lane},
        {"create_time", &row.create_time},
        {"worker_id", &row.worker_id},
        {"other", &row.other},
        {"op", &row.op},
    };
    for (const auto& [name, text] : texts) {
        if (name == field) {
            return *text;
        }
    }
    return {};
}

std::string fieldText(const Account& row, std::string_view field) {
    if (field == "id") {
        return std::to_string(row.id);
    }
    if (field == "username") {
        return row.username;
    }
    if (field == "login_time") {
        return row.login_time;
    }
    // Other names, too, end as an empty text.
    return field == "create_time" ? row.create_time : std::string{};
}

void centreOnScreen(QWidget* window) {
    // The screen of the window the attendant works in: the full-screen console, the tool.
    const QWidget* active = QApplication::activeWindow();
    const QScreen* screen =
        active != nullptr && active != window ? active->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The size show() would give it anyway, so that its middle is where it will be.
    if (!window->testAttribute(Qt::WA_Resized)) {
        window->adjustSize();
    }
    // The frame, title bar included, is centred in the area that task bars leave free, and move()
    // takes the frame's corner. A 400 by 300 frame on a free area of 1920 by 1040 at (0, 0) goes
    // to (760, 370).
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void showAsAsked(QWidget* window, bool visible, unsigned revision, unsigned& seen) {
    if (!visible) {
        window->hide();
        return;
    }
    // With the same revision and the window already visible nothing happens, so repeated calls
    // don't pull the focus back to it. With seen at 4, revision 5 brings it forward once and
    // stores 5.
    if (revision != seen || !window->isVisible()) {
        seen = revision;
        // move() sets WA_Moved, so centring happens once and later showings keep the place the
        // user chose.
        if (!window->testAttribute(Qt::WA_Moved)) {
            centreOnScreen(window);
        }
        // Unlike show(), this also restores a minimised window.
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

QColor readableTextOn(const QColor& background) {
    // The luminance at which black and white contrast equally with a colour.
    constexpr double kEqualContrast = 0.179;
    // Undoes the sRGB gamma, since luminance is a weighted sum of linear light. For rgb(0, 102,
    // 204) the sum is about 0.139, below the limit, so the text is white; pure red gives 0.2126
    // and black text.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor c = background.toRgb();
    const double luminance =
        0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    return luminance > kEqualContrast ? QColor(Qt::black) : QColor(Qt::white);
}

QPushButton* makePanelButton(const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(q(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    // A click leaves the keyboard focus where it was, for example in a text field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace corvel
