// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/form_parts.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include <cstdio>

namespace corvel {

GridModel::GridModel(std::span<const console_texts::GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(columns) {}

void GridModel::setRows(std::size_t count, Cell cell) {
    beginResetModel();
    m_count = count;
    m_cell = std::move(cell);
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_count);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || !m_cell) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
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

QTableView* makeGrid(GridModel* model, std::span<const console_texts::GridColumn> columns, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->setVisible(false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].width > 0) {
            grid->setColumnWidth(static_cast<int>(i), columns[i].width);
        }
    }
    return grid;
}

namespace {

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
    return field == "create_time" ? row.create_time : std::string{};
}

void showAsAsked(QWidget* window, bool visible, unsigned revision, unsigned& seen) {
    if (!visible) {
        window->hide();
        return;
    }
    if (revision != seen || !window->isVisible()) {
        seen = revision;
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

QPushButton* makePanelButton(const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(q(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace corvel
