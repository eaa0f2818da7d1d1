// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tunreported_form.h"

#include "console/shell/console_texts.h"
#include "ui/common/form_parts.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace corvel {

namespace {

// Lists unreported passages in a grid and lets the operator dismiss the current one. The grid
// model asks for cells by field name, and an unknown name gives an empty text. render() swaps in
// new rows, and the dismiss button looks up the grid's current row in those same rows to hand out
// its recordId.
std::string unreportedField(const UnreportedPassage& row, std::string_view field) {
    if (field == "plate") {
        return row.plate;
    }
    if (field == "laneName") {
        return row.laneName;
    }
    if (field == "create_time") {
        return row.create_time;
    }
    if (field == "reason") {
        return row.reason;
    }
    return {};
}

} // namespace

// Members are initialised in the order the class declares them; m_grid is built on m_model, so
// m_model has to stay declared before it.
TunreportedForm::TunreportedForm(UnreportedViewModel& view, UnreportedFormActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window), m_actions(std::move(actions)),
      m_model(new GridModel(console_texts::kUnreportedColumns, this)),
      m_grid(makeGrid(m_model, console_texts::kUnreportedColumns, this)) {
    setObjectName(QStringLiteral("TunreportedForm"));
    setWindowTitle(q(console_texts::kUnreportedTitle));
    resize(640, 420);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    auto* hint = new QLabel(q(console_texts::kUnreportedHint), this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);
    QPushButton* dismiss = makePanelButton("dismiss", console_texts::kUnreportedDismiss, this);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_grid->currentIndex();
        // Without a current row the index is invalid. The range check keeps a row number from
        // reaching past the rows held now.
        if (!current.isValid() || !m_rows || static_cast<std::size_t>(current.row()) >= m_rows->size()) {
            return;
        }
        if (m_actions.dismiss) {
            // Nothing is removed here: the row stays in the grid until a view brings another row
            // vector.
            m_actions.dismiss((*m_rows)[static_cast<std::size_t>(current.row())].recordId);
        }
    });
    auto* column = new QVBoxLayout(this);
    column->addWidget(hint);
    column->addWidget(m_grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(dismiss);
    column->addLayout(buttons);
    m_binding = bindViewModel(this, view, [this](const UnreportedView& v) { render(v); });
    render(view.snapshot());
}

TunreportedForm::~TunreportedForm() {
    m_binding.reset();
}

void TunreportedForm::render(const UnreportedView& view) {
    // Compares pointers, not contents, so changed rows show up only when they arrive in a new
    // vector.
    if (view.rows != m_rows) {
        m_rows = view.rows;
        // The model's lambda shares ownership, which keeps these rows alive for it after m_rows is
        // replaced.
        auto rows = m_rows;
        m_model->setRows(rows ? rows->size() : 0, [rows](std::size_t row, std::string_view field) {
            return unreportedField((*rows)[row], field);
        });
    }
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
