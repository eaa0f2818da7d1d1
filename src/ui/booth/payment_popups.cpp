// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/payment_popups.h"

#include "ui/common/form_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvel {
namespace {

/// A caption and its value label on one row of the grid.
QLabel* addRow(QGridLayout* grid, const char* name, const char* caption) {
    // A new QGridLayout already reports one row, so the first field lands in row 1 and row 0 stays
    // empty; later calls append below. The labels get their parent once the grid joins the
    // window's layout.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
    auto* value = new QLabel;
    value->setObjectName(QString::fromUtf8(name));
    grid->addWidget(value, row, 1);
    return value;
}

QPushButton* addButton(QHBoxLayout* row, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption));
    button->setObjectName(QString::fromUtf8(name));
    row->addWidget(button);
    return button;
}

} // namespace

PopupFrame::PopupFrame(QWidget* parent, std::function<void()> onClose)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The pop-up sits on the console, whose white label text would vanish on the pop-up's light
    // background: it sets its own text colour.
    setStyleSheet(
        QStringLiteral("PopupFrame { background: rgb(240, 240, 240); border: 1px solid rgb(0, 0, 128); }"
                       " QLabel { color: black; }"));
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName("titleBar");
    m_titleBar->setStyleSheet(QStringLiteral("background: rgb(0, 0, 128); color: white;"));
    m_title = new QLabel(m_titleBar);
    m_title->setObjectName("formtitle");
    // A widget's own style sheet takes precedence over an inherited one, so the title stays white
    // despite the frame's black QLabel rule.
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->addWidget(m_title, 1);
    auto* close = new QPushButton(QStringLiteral("X"), m_titleBar);
    close->setObjectName("closeBt");
    close->setFlat(true);
    bar->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, this, std::move(onClose));
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(m_titleBar);
}

void PopupFrame::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the title bar starts a drag. Presses on the bar and its label reach
    // the frame because those widgets ignore them; the "X" button consumes its own.
    if (event->button() == Qt::LeftButton && m_titleBar->geometry().contains(event->position().toPoint())) {
        m_dragging = true;
        // The grab is the cursor's offset from the window's corner. With the window at (500, 300),
        // a press at (510, 305) stores (10, 5), and moving the cursor to (600, 400) puts the
        // corner at (590, 395).
        m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void PopupFrame::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_grab);
    }
}

void PopupFrame::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
}

// Qt's default handler forwards a double click to mousePressEvent, which would start a drag; this
// override ends it instead.
void PopupFrame::mouseDoubleClickEvent(QMouseEvent*) {
    m_dragging = false;
}

// The button lambdas hold copies of the actions together with formname, so a click names its own
// pop-up. They call the actions unchecked, so close, cashRelease and freeRelease must be set.
ExitPopupWindow::ExitPopupWindow(int formname, const PopupActions& actions, QWidget* parent)
    : PopupFrame(parent, [action = actions.close, formname] { action(formname); }) {
    setObjectName("收费确认");
    setWindowTitle(QString::fromUtf8("收费确认"));
    QVBoxLayout* layout = m_layout;

    auto* grid = new QGridLayout;
    m_plate = addRow(grid, "plate", "车牌：");
    m_hour = addRow(grid, "hour", "停车时长：");
    m_amount = addRow(grid, "amount", "收费：");
    m_inTime = addRow(grid, "inTime", "进场时间：");
    m_outfeeIdc = addRow(grid, "outfeeIdc", "通道序号：");
    m_netstatus = addRow(grid, "netstatus", "网络状态：");
    m_remainTime = addRow(grid, "remainTime", "关闭窗口剩余秒数：");
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_cash = addButton(buttons, "cashBt", "现金放行");
    m_free = addButton(buttons, "freeBt", "免费放行");
    layout->addLayout(buttons);

    QObject::connect(m_cash, &QPushButton::clicked, this,
                     [action = actions.cashRelease, formname] { action(formname); });
    QObject::connect(m_free, &QPushButton::clicked, this,
                     [action = actions.freeRelease, formname] { action(formname); });
}

void ExitPopupWindow::render(const ExitPopupView& view) {
    m_title->setText(q(view.formtitle));
    m_plate->setText(q(view.plate));
    m_hour->setText(q(view.hour));
    m_amount->setText(q(view.amount));
    m_inTime->setText(q(view.inTime));
    m_outfeeIdc->setText(q(view.outfeeIdc));
    m_netstatus->setText(q(view.netstatus));
    m_remainTime->setText(q(view.remainTime));
    // While the view is busy neither release can be clicked; the title bar's "X" stays usable.
    m_cash->setEnabled(!view.busy);
    m_free->setEnabled(!view.busy);
    if (!m_placed) {
        // Placed once: after that the window is where the operator dragged it.
        move(view.left, view.top);
        m_placed = true;
    }
    // Visibility comes last, so the first show already has its texts and position.
    setVisible(view.visible);
}

HallPopupWindow::HallPopupWindow(const PopupActions& actions, QWidget* parent)
    // Closing the hall pop-up is the window's own business: it is shown again for the next order.
    : PopupFrame(parent, [this] { hide(); }) {
    setObjectName("hallPopup");
    setWindowTitle(QString::fromUtf8("车辆需二次确认工单"));
    m_title->setText(QString::fromUtf8("车辆需二次确认工单"));
    QVBoxLayout* layout = m_layout;
    auto* grid = new QGridLayout;
    m_plate = addRow(grid, "plate", "车牌：");
    m_hour = addRow(grid, "hour", "停车时长：");
    m_amount = addRow(grid, "amount", "收费：");
    m_inTime = addRow(grid, "inTime", "进场时间：");
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    m_release = addButton(buttons, "Panel12", "确认放行");
    layout->addLayout(buttons);
    QObject::connect(m_release, &QPushButton::clicked, this, [action = actions.hallRelease] { action(); });
}

void HallPopupWindow::render(const HallPopupView& view) {
    m_plate->setText(q(view.plate));
    m_hour->setText(q(view.hour));
    m_amount->setText(q(view.amount));
    m_inTime->setText(q(view.inTime));
    m_release->setEnabled(!view.busy);
    // Hiding leaves m_seenRevision alone. A visible view opens the window only when its revision
    // differs from the last one seen: after the operator closes it at revision 3, further renders
    // with 3 leave it closed and 4 brings it back. The field starts at 0, so a visible view with
    // revision 0 opens nothing.
    if (!view.visible) {
        hide();
    } else if (view.showRevision != m_seenRevision) {
        m_seenRevision = view.showRevision;
        show();
        raise();
    }
}

// m_hall is built from m_actions and m_owner, which are declared before it and so are ready. The
// owner is the windows' Qt parent while the unique_ptrs own them too, so this object must be
// destroyed before the owner.
PaymentPopups::PaymentPopups(PopupsViewModel& model, PopupActions actions, QWidget* owner)
    : m_actions(std::move(actions)), m_owner(owner),
      m_hall(std::make_unique<HallPopupWindow>(m_actions, owner)) {
    m_binding = bindViewModel(m_hall.get(), model, [this](const PopupsView& view) { render(view); });
}

PaymentPopups::~PaymentPopups() {
    m_binding.reset();
}

// Rebuilds the map from the view: with windows 1 and 2 open and a view listing 2 and 3, window 2
// is moved over, 3 is made and 1 is destroyed. Reusing a window keeps the place it was dragged to.
// A reused entry is null in the old map after the move, so a formname must occur only once in
// view.exits.
void PaymentPopups::render(const PopupsView& view) {
    std::map<int, std::unique_ptr<ExitPopupWindow>> open;
    for (const ExitPopupView& popup : view.exits) {
        auto found = m_exits.find(popup.formname);
        auto window = found != m_exits.end()
                          ? std::move(found->second)
                          : std::make_unique<ExitPopupWindow>(popup.formname, m_actions, m_owner);
        window->render(popup);
        open.emplace(popup.formname, std::move(window));
    }
    // Windows of released pop-ups are dropped with the old map.
    m_exits = std::move(open);
    m_hall->render(view.hall);
}

ExitPopupWindow* PaymentPopups::exitWindow(int formname) const {
    // The map keeps ownership; the pointer is good only until a render whose view no longer lists
    // this formname.
    const auto found = m_exits.find(formname);
    return found == m_exits.end() ? nullptr : found->second.get();
}

} // namespace corvel
