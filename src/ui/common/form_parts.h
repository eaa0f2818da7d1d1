// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/shell/console_texts.h"
#include "store/account_repository.h"
#include "store/in_out_record_repository.h"
#include "store/op_log_repository.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <functional>
#include <span>
#include <string>
#include <string_view>

class QPushButton;
class QTableView;
class QWidget;

namespace corvel {

/// A record grid's Qt model over rows the engine published: column captions from the window's
/// column list, cells from a function of (row, field). Rows are replaced whole. Screen thread.
class GridModel : public QAbstractTableModel {
public:
    using Cell = std::function<std::string(std::size_t row, std::string_view field)>;

    GridModel(std::span<const console_texts::GridColumn> columns, QObject* parent = nullptr);

    /// Shows count rows whose cells cell() gives.
    void setRows(std::size_t count, Cell cell);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::span<const console_texts::GridColumn> m_columns;
    std::size_t m_count = 0;
    Cell m_cell;
};

/// A read-only grid view over model, with the columns' widths where they give one.
QTableView* makeGrid(GridModel* model, std::span<const console_texts::GridColumn> columns, QWidget* parent);

/// Makes a grid's column of local times ("yyyy-mm-dd hh:mm:ss") wide enough for one on one line.
void fitTimeColumn(QTableView* grid, int column);

/// The text of one column of a row, as a grid shows it (money with two decimals).
std::string fieldText(const InOutRecord& row, std::string_view field);
std::string fieldText(const OpLogEntry& row, std::string_view field);
std::string fieldText(const Account& row, std::string_view field);

/// Puts window in the middle of the screen the attendant works on (the active window's).
void centreOnScreen(QWidget* window);

/// Shows window when visible says so, bringing it to the front whenever revision changed since
/// seen (a request to show it again); hides it otherwise. A window nobody has placed yet opens in
/// the middle of the screen, not at its corner over the console's clock and first lane.
void showAsAsked(QWidget* window, bool visible, unsigned revision, unsigned& seen);

/// The console's buttons: white captions on it stand out well (over 4.5:1).
inline constexpr const char* kPanelBlue = "rgb(0, 102, 204)";

/// Black or white, whichever stands out more from background.
QColor readableTextOn(const QColor& background);

/// A console-style button: a flat panel with a caption that answers a click.
QPushButton* makePanelButton(const char* name, const char* caption, QWidget* parent);

/// UTF-8 to QString.
inline QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace corvel
