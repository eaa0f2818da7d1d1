// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/taccountlist_form.h"

#include "console/shell/console_texts.h"
#include "ui/common/form_parts.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace corvel {

// The initializers follow the declaration order in the header: m_model must exist before makeGrid
// uses it for m_grid.
TaccountlistForm::TaccountlistForm(AccountListViewModel& view,
                                   std::function<void(std::size_t row)> rowClicked, QWidget* parent)
    : QWidget(parent, Qt::Window), m_rowClicked(std::move(rowClicked)),
      m_model(new GridModel(console_texts::kAccountColumns, this)),
      m_grid(makeGrid(m_model, console_texts::kAccountColumns, this)) {
    setObjectName(QStringLiteral("TaccountlistForm"));
    setWindowTitle(q(console_texts::kAccountListCaption));
    resize(420, 300);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    // The row number sent is an index into the rows last rendered, as the grid is filled from
    // m_rows in order.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (m_rowClicked && index.isValid()) {
            m_rowClicked(static_cast<std::size_t>(index.row()));
        }
    });
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(q(console_texts::kChooseAccount), this));
    column->addWidget(m_grid, 1);
    m_binding = bindViewModel(this, view, [this](const AccountListView& v) { render(v); });
    // Shows the state the model holds at this moment, without waiting for a later change.
    render(view.snapshot());
}

TaccountlistForm::~TaccountlistForm() {
    m_binding.reset();
}

void TaccountlistForm::render(const AccountListView& view) {
    // The getter below reads m_rows by index, so the new rows are stored before the model is given
    // their count. They are a copy, which keeps them independent of the view passed in.
    m_rows = view.rows;
    m_model->setRows(m_rows.size(), [this](std::size_t row, std::string_view field) {
        return fieldText(m_rows[row], field);
    });
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
