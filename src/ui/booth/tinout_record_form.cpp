// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tinout_record_form.h"

#include "console/shell/console_texts.h"
#include "ui/booth/passage_charts.h"
#include "ui/common/form_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace corvel {

namespace {

// An action that was not set is skipped, since calling an empty std::function would throw.
void call(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

} // namespace

TInoutRecordForm::TInoutRecordForm(InoutRecordViewModel& view, InoutRecordFormActions actions,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), m_actions(std::move(actions)),
      m_model(new GridModel(console_texts::kRecordsColumns, this)),
      m_grid(makeGrid(m_model, console_texts::kRecordsColumns, this)), m_plateInput(new QLineEdit(this)),
      m_charts(new PassageCharts(this)) {
    setObjectName(QStringLiteral("TInoutRecordForm"));
    setWindowTitle(q(console_texts::kRecordsCaption));
    resize(1200, 860);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_plateInput->setObjectName(QStringLiteral("plateInput"));
    m_plateInput->setPlaceholderText(q(console_texts::kPlateHint));
    // QLineEdit has no clicked signal, so presses on the box are caught by eventFilter.
    m_plateInput->installEventFilter(this);
    QPushButton* previous = makePanelButton("Panel1", console_texts::kPreviousPage, this);
    QPushButton* next = makePanelButton("Panel2", console_texts::kNextPage, this);
    QPushButton* query = makePanelButton("Panel3", console_texts::kQuery, this);
    connect(previous, &QPushButton::clicked, this, [this] { call(m_actions.previousPage); });
    connect(next, &QPushButton::clicked, this, [this] { call(m_actions.nextPage); });
    connect(query, &QPushButton::clicked, this, [this] { call(m_actions.query); });
    // textEdited fires for the operator's typing but not for setText, so the text that render puts
    // in the box is not sent back as an edit.
    connect(m_plateInput, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.plateEdited) {
            m_actions.plateEdited(text.toStdString());
        }
    });
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_actions.rowDoubleClicked && index.isValid()) {
            m_actions.rowDoubleClicked(static_cast<std::size_t>(index.row()));
        }
    });
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_plateInput);
    bar->addWidget(query);
    bar->addStretch(1);
    bar->addWidget(previous);
    bar->addWidget(next);
    auto* column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(m_grid, 1);
    column->addWidget(m_charts, 1);
    // The first handler takes the state; the second takes requests to show a picture and passes
    // the photo on, leaving the form's own widgets alone.
    m_binding = bindViewModel(
        this, view, [this](const InoutRecordView& v) { render(v); },
        [this](const ShowRecordPicture& picture) {
            if (m_actions.showPicture) {
                m_actions.showPicture(picture.photo);
            }
        });
    render(view.snapshot());
}

TInoutRecordForm::~TInoutRecordForm() {
    m_binding.reset();
}

bool TInoutRecordForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plateInput && event->type() == QEvent::MouseButtonPress) {
        call(m_actions.plateClicked);
    }
    // The press is reported and then passed on, so the box still takes focus and places its
    // cursor.
    return QWidget::eventFilter(watched, event);
}

void TInoutRecordForm::render(const InoutRecordView& view) {
    // This compares pointers, not contents: the table is refilled only when the view brings
    // another vector, so changed rows must come in a new one. A null pointer empties the table.
    if (view.rows != m_rows) {
        m_rows = view.rows;
        // The getter holds its own shared pointer, so the rows it reads live as long as it does,
        // even after m_rows moves on to the next set.
        auto rows = m_rows;
        m_model->setRows(rows ? rows->size() : 0, [rows](std::size_t row, std::string_view field) {
            return fieldText((*rows)[row], field);
        });
    }
    // Null counts leave the charts as last drawn, and the same pointer again does not redraw them.
    if (view.charts && view.charts != m_counts) {
        m_counts = view.charts;
        m_charts->render(*m_counts);
    }
    // The box belongs to the operator while they type; only the engine's clearing replaces it.
    if (view.inputRevision != m_inputRevision) {
        // While the revision stays at 4, renders leave half-typed text alone; a view with 5
        // replaces it once, and later views with 5 do not.
        m_inputRevision = view.inputRevision;
        m_plateInput->setText(q(view.plateInput));
    }
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

} // namespace corvel
