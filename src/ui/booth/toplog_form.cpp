// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/toplog_form.h"

#include "console/shell/console_texts.h"
#include "ui/common/form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace corvel {

// Shows one page of log rows in a grid and passes the page buttons on as callbacks. The buttons
// change nothing here: the rows and the page number follow when a new OpLogView is rendered. The
// model is initialised before the grid that is built on it, and the first render comes last, once
// the widgets exist.
TOPlogForm::TOPlogForm(OpLogViewModel& view, OpLogFormActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window), m_actions(std::move(actions)),
      m_model(new GridModel(console_texts::kOpLogColumns, this)),
      m_grid(makeGrid(m_model, console_texts::kOpLogColumns, this)), m_page(new QLabel(this)) {
    setObjectName(QStringLiteral("TOPlogForm"));
    setWindowTitle(q(console_texts::kOpLogCaption));
    resize(900, 600);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_page->setObjectName(QStringLiteral("page"));
    m_page->setVisible(false);
    QPushButton* previous = makePanelButton("Panel1", console_texts::kPreviousPage, this);
    QPushButton* next = makePanelButton("Panel2", console_texts::kNextPage, this);
    connect(previous, &QPushButton::clicked, this, [this] {
        if (m_actions.previousPage) {
            m_actions.previousPage();
        }
    });
    connect(next, &QPushButton::clicked, this, [this] {
        if (m_actions.nextPage) {
            m_actions.nextPage();
        }
    });
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(previous);
    buttons->addWidget(next);
    column->addLayout(buttons);
    m_binding = bindViewModel(this, view, [this](const OpLogView& v) { render(v); });
    render(view.snapshot());
}

// Unbinds first, so no update can reach render while the widgets are being destroyed.
TOPlogForm::~TOPlogForm() {
    m_binding.reset();
}

void TOPlogForm::render(const OpLogView& view) {
    // Compares the shared pointers, not the rows: the grid is refilled only when another list
    // object is published.
    if (view.rows != m_rows) {
        m_rows = view.rows;
        // The model's callback holds its own share of the list, so the rows it reads stay alive
        // after m_rows moves on. A null list gives zero rows.
        auto rows = m_rows;
        m_model->setRows(rows ? rows->size() : 0, [rows](std::size_t row, std::string_view field) {
            return fieldText((*rows)[row], field);
        });
    }
    m_page->setText(QString::number(view.page));
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
