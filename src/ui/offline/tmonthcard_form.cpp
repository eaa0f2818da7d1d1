// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/offline/tmonthcard_form.h"

#include "app/prompter.h"
#include "app/scheduler.h"
#include "offline/offline_texts.h"
#include "ui/common/form_parts.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvel {

namespace texts = offline_texts;

namespace {

// Shows and edits the monthly cards in a window whose logic runs on another thread. Signals of the
// grid, boxes and buttons leave through MonthCardActions, which openMonthCardWindow() turns into
// posts on the scheduler; the logic changes its MonthCardView, and the binding brings that back to
// render(). m_rendering keeps what render() writes into the grid from returning as if the operator
// had typed it. The view and the logic sit in one shared session, held by the window's callbacks
// and by the posted work.
void setIfChanged(QLineEdit* box, const std::string& text) {
    if (box->text() != q(text)) {
        box->setText(q(text));
    }
}

} // namespace

TmonthcardForm::TmonthcardForm(ViewModel<MonthCardView>& view, MonthCardActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window), m_actions(std::move(actions)),
      m_grid(new QTableWidget(0, static_cast<int>(kMonthCardColumns.size()), this)),
      m_plate(new QLineEdit(this)), m_expiry(new QLineEdit(this)), m_amount(new QLineEdit(this)),
      m_user(new QLineEdit(this)), m_phone(new QLineEdit(this)), m_address(new QLineEdit(this)),
      m_plateInput(new QLineEdit(this)) {
    setObjectName(QStringLiteral("TmonthcardForm"));
    setWindowTitle(q(texts::kMonthCardTitle));
    QStringList captions;
    for (const char* caption : kMonthCardColumns) {
        captions << QString::fromUtf8(caption);
    }
    m_grid->setHorizontalHeaderLabels(captions);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setWordWrap(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Column numbers count from 0 in the order of kMonthCardColumns, so reordering that list means
    // changing these two as well.
    fitTimeColumn(m_grid, 2); // 开卡时间
    fitTimeColumn(m_grid, 3); // 过期时间
    m_plate->setObjectName(QStringLiteral("plate"));
    m_expiry->setObjectName(QStringLiteral("expire_time"));
    m_amount->setObjectName(QStringLiteral("amount"));
    m_user->setObjectName(QStringLiteral("username"));
    m_phone->setObjectName(QStringLiteral("phone"));
    m_address->setObjectName(QStringLiteral("address"));
    m_plateInput->setObjectName(QStringLiteral("plateInput"));
    // QLineEdit has no signal for a mouse press, so eventFilter() watches for it.
    m_plateInput->installEventFilter(this);

    auto* boxes = new QFormLayout;
    boxes->addRow(QStringLiteral("车牌："), m_plate);
    boxes->addRow(QStringLiteral("过期时间："), m_expiry);
    boxes->addRow(QStringLiteral("收费："), m_amount);
    boxes->addRow(QStringLiteral("用户："), m_user);
    boxes->addRow(QStringLiteral("电话："), m_phone);
    boxes->addRow(QStringLiteral("地址："), m_address);

    // The order is a contract: the position plus one becomes both the number in the object name
    // and the command number. kQuery at index 2 is Panel3 and sends 3, which openMonthCardWindow()
    // turns into Panel3Click(). Moving an entry without changing that switch would make a button
    // run another's command.
    const std::array<const char*, 6> names = {texts::kPreviousPage, texts::kNextPage, texts::kQuery,
                                              texts::kAdd,          texts::kDelete,   texts::kChange};
    auto* commands = new QHBoxLayout;
    commands->addWidget(m_plateInput);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        m_panels[i] = new QPushButton(q(names[i]), this);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(n));
        commands->addWidget(m_panels[i]);
        connect(m_panels[i], &QPushButton::clicked, this, [this, n] {
            if (m_actions.command) {
                m_actions.command(n);
            }
        });
    }
    auto* page = new QVBoxLayout(this);
    page->addLayout(commands);
    page->addWidget(m_grid, 1);
    page->addLayout(boxes);
    resize(1000, 700);

    for (QLineEdit* box : {m_plate, m_expiry, m_amount, m_user, m_phone, m_address}) {
        // An edit in one box sends all six texts, so the receiver gets a whole set and never has
        // to merge single fields.
        connect(box, &QLineEdit::textEdited, this, [this] {
            if (m_actions.boxesEdited) {
                m_actions.boxesEdited(typedBoxes());
            }
        });
    }
    connect(m_plateInput, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_actions.plateInputEdited) {
            m_actions.plateInputEdited(text.toStdString());
        }
    });
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // itemChanged also fires for the items render() puts in; without the flag each refresh
        // would be sent back as edits.
        if (!m_rendering && m_actions.cellEdited) {
            m_actions.cellEdited(item->row(), item->column(), item->text().toStdString());
        }
    });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        // Changing the row count or the current cell in render() can move the current row, and
        // that must not be reported as the operator's choice.
        if (!m_rendering && m_actions.currentRowChanged) {
            m_actions.currentRowChanged(row);
        }
    });

    m_binding = bindViewModel(this, view, [this](const MonthCardView& shown) { render(shown); });
    // Fills the window with the present state at once, without waiting for the next change.
    render(view.snapshot());
}

TmonthcardForm::~TmonthcardForm() {
    m_binding.reset();
}

MonthCardBoxes TmonthcardForm::typedBoxes() const {
    // Filled by position, so the order here must match the order of the fields in MonthCardBoxes.
    return {m_plate->text().toStdString(), m_expiry->text().toStdString(), m_amount->text().toStdString(),
            m_user->text().toStdString(),  m_phone->text().toStdString(),  m_address->text().toStdString()};
}

void TmonthcardForm::render(const MonthCardView& view) {
    // Stays set for the whole refill, so a return added before the end would have to clear it or
    // edits would stop being sent.
    m_rendering = true;
    // Cuts off surplus rows together with their items, and gives new rows a place before setItem()
    // writes to them.
    m_grid->setRowCount(static_cast<int>(view.rows.size()));
    for (std::size_t r = 0; r < view.rows.size(); ++r) {
        for (int c = 0; c < static_cast<int>(kMonthCardColumns.size()); ++c) {
            auto* item = new QTableWidgetItem(q(monthCardCell(view.rows[r], c)));
            if (c == 0) {
                // The first column is for reading only; the others keep the default flags and can
                // be edited in place.
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            }
            // The grid takes ownership of the item and deletes the one it replaces, so rebuilding
            // all cells on each render leaks nothing.
            m_grid->setItem(static_cast<int>(r), c, item);
        }
    }
    // A row of -1, or one past the end, leaves the current cell to the grid.
    if (view.currentRow >= 0 && view.currentRow < m_grid->rowCount()) {
        // Keeps the operator's column when the row moves. With no current cell currentColumn() is
        // -1, and column 1, the first editable one, is used.
        m_grid->setCurrentCell(view.currentRow, m_grid->currentColumn() < 0 ? 1 : m_grid->currentColumn());
    }
    // Setting a text moves the cursor to the end, even when the text is the same. Writing only on
    // a difference lets the operator type in the middle of a box while the view echoes the edits
    // back.
    setIfChanged(m_plate, view.boxes.plate);
    setIfChanged(m_expiry, view.boxes.expire_time);
    setIfChanged(m_amount, view.boxes.amount);
    setIfChanged(m_user, view.boxes.username);
    setIfChanged(m_phone, view.boxes.phone);
    setIfChanged(m_address, view.boxes.address);
    setIfChanged(m_plateInput, view.plateInput);
    m_rendering = false;
}

bool TmonthcardForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plateInput && event->type() == QEvent::MouseButtonPress && m_actions.plateInputClicked) {
        m_actions.plateInputClicked();
    }
    // The press is passed on, so the box still takes the focus and places its cursor.
    return QWidget::eventFilter(watched, event);
}

namespace {

/// One monthly-card window's logic. Held by the window's actions and by the engine work they
/// post, so it lives until the window and the last of that work are gone.
struct MonthCardSession {
    // form receives view by reference, so view must stay declared first: it is then built before
    // form and destroyed after it.
    MonthCardSession(Prompter& prompter, Database& database) : form(view, prompter, database) {}
    ViewModel<MonthCardView> view;
    MonthCardForm form;
};

} // namespace

void openMonthCardWindow(Scheduler& scheduler, Prompter& prompter, Database& database) {
    auto session = std::make_shared<MonthCardSession>(prompter, database);
    Scheduler* engine = &scheduler;
    // Each copy of post holds the session, and so does each piece of queued work. Closing the
    // window therefore cannot take the form away from work that has not run yet.
    auto post = [engine, session](std::function<void(MonthCardForm&)> work) {
        engine->post([session, work] { work(session->form); });
    };
    auto* window = new TmonthcardForm(
        session->view,
        MonthCardActions{
            .command =
                [post](int n) {
                    post([n](MonthCardForm& form) {
                        switch (n) {
                        case 1:
                            form.Panel1Click();
                            break;
                        case 2:
                            form.Panel2Click();
                            break;
                        case 3:
                            form.Panel3Click();
                            break;
                        case 4:
                            form.Panel4Click();
                            break;
                        case 5:
                            form.Panel5Click();
                            break;
                        default:
                            form.Panel6Click();
                            break;
                        }
                    });
                },
            .cellEdited =
                [post](int row, int column, const std::string& text) {
                    // The capture by value copies text, which is only a reference here and may be
                    // gone when the engine runs the work.
                    post([=](MonthCardForm& form) { form.cellEdited(row, column, text); });
                },
            .currentRowChanged =
                [post](int row) { post([row](MonthCardForm& form) { form.currentRowChanged(row); }); },
            .boxesEdited =
                [post](const MonthCardBoxes& boxes) {
                    post([boxes](MonthCardForm& form) { form.boxesEdited(boxes); });
                },
            .plateInputEdited =
                [post](const std::string& text) {
                    post([text](MonthCardForm& form) { form.plateInputEdited(text); });
                },
            .plateInputClicked = [post] { post([](MonthCardForm& form) { form.plateInputClicked(); }); },
        });
    // No pointer to the window is kept, so closing it must also delete it; that releases the
    // callbacks and their hold on the session.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Posted after the window is bound to the view, so what FormShow() changes reaches it.
    post([](MonthCardForm& form) { form.FormShow(); });
    window->show();
}

} // namespace corvel
