// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/offline/tnhall_form.h"

#include "offline/offline_texts.h"
#include "ui/common/fit_label.h"
#include "ui/common/form_parts.h"
#include "ui/common/lane_video_panel.h"
#include "ui/common/link_strip.h"
#include "ui/common/plain_texts.h"
#include "ui/common/timageshow_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvel {

namespace texts = offline_texts;

namespace {

/// The empty snapshot: a silver box with a white edge.
QPixmap greyBox() {
    QPixmap box(298, 354);
    box.fill(Qt::white);
    QPainter painter(&box);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(QColor(0xC0, 0xC0, 0xC0));
    // With a pen one pixel wide the outline covers one more pixel than the given width and height:
    // 297 by 353 reaches columns 0 to 297 and rows 0 to 353, exactly the 298 by 354 pixmap.
    painter.drawRect(0, 0, 297, 353);
    return box;
}

// Builds an empty read-only table with one column for each caption. It sizes column 2 for times,
// so callers must put their time caption third, as both lists in the constructor do.
QTableWidget* grid(QWidget* parent, const QStringList& captions) {
    auto* table = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    table->setHorizontalHeaderLabels(captions);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->setWordWrap(false);
    table->horizontalHeader()->setStretchLastSection(true);
    fitTimeColumn(table, 2);
    return table;
}

// The row must already exist, so render() sets the row count first; setItem() on a missing row
// would not show the text. The table owns the items and deletes those they replace.
void fillRow(QTableWidget* table, int row, const QStringList& cells) {
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        // A long text (a picture's path) is cut in its column; the whole of it shows on hover.
        item->setToolTip(plainToolTip(cells[column]));
        table->setItem(row, column, item);
    }
}

} // namespace

// Builds the controls, connects them and only then binds to the view, because render() writes to
// the controls of each lane. Two members are easy to confuse: m_actions is the table of logged
// operations, while m_actionsOut holds the callbacks to the host. The callbacks are tested before
// each call, so a caller may leave some of them empty.
TNHallForm::TNHallForm(ViewModel<OfflineView, OfflineEvent>& view, LaneVideoRouter& video,
                       TNHallActions actions, QWidget* parent)
    : QWidget(parent), m_actionsOut(std::move(actions)), m_openAll(new QPushButton(q(texts::kOpenAll), this)),
      m_search(new QPushButton(q(texts::kSearch), this)),
      m_monthCards(new QPushButton(q(texts::kMonthCards), this)), m_area1(new QWidget(this)),
      m_area2(new QWidget(this)), m_openDevices(new QListWidget(this)), m_foundDevices(new QListWidget(this)),
      m_tabs(new QTabWidget(this)),
      m_records(grid(this, {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("进出场时间"),
                            QStringLiteral("相机"), QStringLiteral("照片")})),
      m_actions(grid(this, {QStringLiteral("序号"), QStringLiteral("车牌"), QStringLiteral("操作时间"),
                            QStringLiteral("相机"), QStringLiteral("操作")})) {
    setObjectName(QStringLiteral("TNHallForm"));
    setWindowTitle(q(texts::kConsoleTitle));
    m_openAll->setObjectName(QStringLiteral("openAllbt"));
    m_search->setObjectName(QStringLiteral("Button6"));
    m_monthCards->setObjectName(QStringLiteral("Panel4"));
    m_area1->setObjectName(QStringLiteral("area1"));
    m_area2->setObjectName(QStringLiteral("area2"));
    m_openDevices->setObjectName(QStringLiteral("tvOpenDevice"));
    m_foundDevices->setObjectName(QStringLiteral("tvFindDev"));
    // Both lists stay hidden, yet render() goes on filling them.
    m_openDevices->hide();
    m_foundDevices->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(m_openAll);
    top->addWidget(m_search);
    top->addWidget(m_monthCards);
    top->addStretch(1);
    // The strip is optional: without a links model the top row just ends in the stretch.
    if (m_actionsOut.links != nullptr) {
        m_linkStrip = new LinkStrip(*m_actionsOut.links, this);
        top->addWidget(m_linkStrip);
    }

    auto* lanes1 = new QHBoxLayout(m_area1);
    auto* lanes2 = new QHBoxLayout(m_area2);
    const QPixmap empty = greyBox();
    // Lanes count from 1 in names and callbacks, while the arrays count from 0. Lane 3, for
    // example, uses index 2, is named ip3 and sits in m_area2, since the first area takes lanes 1
    // and 2.
    for (int lane = 1; lane <= kOfflineLanes; ++lane) {
        const auto i = static_cast<std::size_t>(lane - 1);
        QWidget* area = lane <= 2 ? m_area1 : m_area2;
        auto* box = new QWidget(area);
        auto* column = new QGridLayout(box);
        m_ips[i] = new QLabel(box);
        m_ips[i]->setObjectName(QStringLiteral("ip%1").arg(lane));
        m_videos[i] = new LaneVideoPanel(lane, video, box);
        // lane is captured by value because the loop variable is gone by the time of a click.
        m_videos[i]->setOnClick([this, lane] {
            if (m_actionsOut.panelClicked) {
                m_actionsOut.panelClicked(lane);
            }
        });
        m_plates[i] = new QLineEdit(box);
        // Lane 1's name has a small p, unlike the others. Object names are matched by case, so a
        // lookup or style rule for edtPlate1 would find nothing.
        m_plates[i]->setObjectName(lane == 1 ? QStringLiteral("edtplate1")
                                             : QStringLiteral("edtPlate%1").arg(lane));
        m_plates[i]->setReadOnly(true);
        m_snapshots[i] = new QLabel(box);
        m_snapshots[i]->setObjectName(QStringLiteral("imgPlate%1").arg(lane));
        // The snapshot sits beside the live video, at two thirds of the booth's picture size, so
        // the video keeps most of the lane's room.
        m_snapshots[i]->setFixedSize(199, 236);
        m_snapshots[i]->setScaledContents(true);
        m_snapshots[i]->setPixmap(empty);
        // What the lane says takes the room above the snapshot and never widens that column,
        // which would narrow the video beside it.
        m_statuses[i] = new FitLabel(box);
        m_statuses[i]->setObjectName(QStringLiteral("status%1").arg(lane));
        m_statuses[i]->setStyleSheet(QStringLiteral("color: #b00000;"));
        m_gates[i] = new QPushButton(q(texts::kOpenGate), box);
        m_gates[i]->setObjectName(QStringLiteral("Button%1").arg(lane));
        connect(m_gates[i], &QPushButton::clicked, this, [this, lane] {
            if (m_actionsOut.openGate) {
                m_actionsOut.openGate(lane);
            }
        });
        auto* plateRow = new QHBoxLayout;
        plateRow->addWidget(m_plates[i], 1);
        plateRow->addWidget(m_gates[i]);
        column->addWidget(m_ips[i], 0, 0);
        column->addWidget(m_statuses[i], 0, 1);
        column->addWidget(m_videos[i], 1, 0);
        // The snapshot spans rows 1 and 2, beside both the video and the plate row, so its height
        // need not fit in the video's row alone.
        column->addWidget(m_snapshots[i], 1, 1, 2, 1, Qt::AlignTop);
        column->addLayout(plateRow, 2, 0);
        // Extra width goes to column 0 and extra height to row 1, which is the cell of the video.
        column->setColumnStretch(0, 1);
        column->setRowStretch(1, 1);
        (lane <= 2 ? lanes1 : lanes2)->addWidget(box);
    }
    // Hidden until a view sets area2Visible; the render at the end of the constructor already
    // applies it.
    m_area2->hide();

    m_tabs->addTab(m_records, q(texts::kRecordsTab));
    m_tabs->addTab(m_actions, q(texts::kActionsTab));
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    // Hidden widgets take no room in a layout, so spare height is shared 3 to 2 between the first
    // area and the tabs, and 3 to 3 to 2 once the second area shows.
    page->addWidget(m_area1, 3);
    page->addWidget(m_area2, 3);
    page->addWidget(m_tabs, 2);
    page->addWidget(m_openDevices);
    page->addWidget(m_foundDevices);
    resize(1280, 900);

    connect(m_openAll, &QPushButton::clicked, this, [this] {
        if (m_actionsOut.openAll) {
            m_actionsOut.openAll();
        }
    });
    connect(m_search, &QPushButton::clicked, this, [this] {
        if (m_actionsOut.search) {
            m_actionsOut.search();
        }
    });
    connect(m_monthCards, &QPushButton::clicked, this, [this] {
        if (m_actionsOut.monthCards) {
            m_actionsOut.monthCards();
        }
    });
    connect(m_records, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (m_actionsOut.recordDoubleClicked) {
            m_actionsOut.recordDoubleClicked(row);
        }
    });

    // The binding has two channels: views carry the state to draw, events carry things that happen
    // once, such as opening a picture.
    m_binding = bindViewModel(
        this, view, [this](const OfflineView& shown) { render(shown); },
        [this](const OfflineEvent& event) { onEvent(event); });
    // Draws the state that existed before the window did, such as lanes filled in while the
    // console was being created.
    render(view.snapshot());
}

TNHallForm::~TNHallForm() {
    // Unbound first, so neither render() nor onEvent() can be called on a window that is being
    // taken apart.
    m_binding.reset();
}

void TNHallForm::render(const OfflineView& view) {
    m_area2->setVisible(view.area2Visible);
    // The index from the view is used on the window's own arrays, so the view may not hold more
    // lanes than the constructor built.
    for (std::size_t i = 0; i < view.lanes.size(); ++i) {
        const OfflineLaneView& lane = view.lanes[i];
        m_ips[i]->setText(q(lane.ip));
        // Setting the same text again would drop the operator's selection, for instance while
        // copying a plate.
        if (m_plates[i]->text() != q(lane.plate)) {
            m_plates[i]->setText(q(lane.plate));
        }
        m_statuses[i]->setFullText(q(lane.status));
        // Plain leaves the panel's present background alone; the other shades set one of two
        // greys.
        if (lane.shade != PanelShade::Plain) {
            m_videos[i]->setBackground(lane.shade == PanelShade::Grey ? QColor(0x80, 0x80, 0x80)
                                                                      : QColor(0xC0, 0xC0, 0xC0));
        }
        // Compares paths, so a picture is read from disk when its path changes and not on each
        // render. The path is stored before loading, so a picture that cannot be opened is
        // reported once and not again with each later view.
        if (lane.snapshot != m_shownSnapshots[i]) {
            m_shownSnapshots[i] = lane.snapshot;
            showSnapshot(static_cast<int>(i) + 1, lane.snapshot);
        }
    }
    m_openDevices->clear();
    for (const auto& entry : view.openDevices) {
        m_openDevices->addItem(q(entry));
    }
    // clear() has dropped the selection, so it is set again here; -1 or a row past the end leaves
    // none.
    if (view.selectedDevice >= 0 && view.selectedDevice < m_openDevices->count()) {
        m_openDevices->setCurrentRow(view.selectedDevice);
    }
    m_foundDevices->clear();
    for (const auto& entry : view.foundDevices) {
        m_foundDevices->addItem(q(entry));
    }
    // The grids are refilled only when a row came or went.
    const long long recordsTop = view.records.empty() ? 0 : view.records.front().id;
    // The first row's id and the row count stand for the whole list. If 50 rows start with id 57
    // and a new record pushes the oldest out, the count stays 50 but the first id becomes 58, so
    // the grid is refilled. A row removed further down shows in the count. Skipping the other
    // renders keeps the operator's selection and scroll position.
    if (recordsTop != m_recordsTop || m_records->rowCount() != static_cast<int>(view.records.size())) {
        m_recordsTop = recordsTop;
        // Sized before filling, since fillRow() needs its row to exist.
        m_records->setRowCount(static_cast<int>(view.records.size()));
        for (std::size_t r = 0; r < view.records.size(); ++r) {
            const InOutRecord& record = view.records[r];
            fillRow(m_records, static_cast<int>(r),
                    {QString::number(record.id), q(record.plate), q(record.create_time), q(record.ip),
                     q(record.photo)});
        }
    }
    const long long actionsTop = view.actions.empty() ? 0 : view.actions.front().id;
    // The same test as for the records, with its own remembered id, so a new operation does not
    // refill the records grid.
    if (actionsTop != m_actionsTop || m_actions->rowCount() != static_cast<int>(view.actions.size())) {
        m_actionsTop = actionsTop;
        m_actions->setRowCount(static_cast<int>(view.actions.size()));
        for (std::size_t r = 0; r < view.actions.size(); ++r) {
            const OpLogEntry& action = view.actions[r];
            fillRow(m_actions, static_cast<int>(r),
                    {QString::number(action.id), q(action.plate), q(action.create_time), q(action.ip),
                     q(action.op)});
        }
    }
}

void TNHallForm::showSnapshot(int lane, const std::string& path) {
    QLabel* image = m_snapshots[static_cast<std::size_t>(lane - 1)];
    // No path is the normal state of a lane without a picture, so it shows the grey box without a
    // message.
    if (path.empty()) {
        image->setPixmap(greyBox());
        return;
    }
    QPixmap picture;
    if (!picture.load(q(path), "JPG")) {
        // The grey box replaces the previous picture, so the lane does not go on showing an
        // earlier car beside the new plate.
        image->setPixmap(greyBox());
        if (m_actionsOut.pictureFailed) {
            m_actionsOut.pictureFailed("图片无法打开: " + path);
        }
        return;
    }
    image->setPixmap(picture);
}

void TNHallForm::onEvent(const OfflineEvent& event) {
    switch (event.kind) {
    case OfflineEvent::Kind::ShowPicture:
        // Without a picture view there is nothing to bind a form to, so the event is dropped.
        if (m_actionsOut.pictureView == nullptr) {
            break;
        }
        // The whole view, made when first needed; it shows itself once its state says so.
        if (!m_pictureView) {
            // Made once and kept for later pictures; as a child of this window it is deleted with
            // it.
            m_pictureView = new TimageshowForm(*m_actionsOut.pictureView, m_actionsOut.pictureActions, this);
        }
        // Comes after the form is made, so the form is already bound when the engine opens the
        // picture and changes the view's state.
        if (m_actionsOut.showPicture) {
            m_actionsOut.showPicture(event.path);
        }
        break;
    case OfflineEvent::Kind::OpenMonthCards:
        if (m_actionsOut.openMonthCards) {
            m_actionsOut.openMonthCards();
        }
        break;
    case OfflineEvent::Kind::Closed:
        if (m_actionsOut.closed) {
            m_actionsOut.closed();
        }
        break;
    }
}

void TNHallForm::closeEvent(QCloseEvent* event) {
    // The console lets go of its cameras on the engine first; its Closed ends the program.
    if (!m_closing) {
        // Set before the callback, so a second close request does not start the closing work on
        // the engine again.
        m_closing = true;
        if (m_actionsOut.close) {
            m_actionsOut.close();
        }
    }
    // Accepting hides the window at once but does not delete it. It has to stay alive and bound,
    // because the Closed event still arrives through onEvent().
    event->accept();
}

} // namespace corvel
