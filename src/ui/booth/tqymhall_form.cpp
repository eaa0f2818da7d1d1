// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tqymhall_form.h"

#include "console/shell/console_texts.h"
#include "ui/booth/gate_keys.h"
#include "ui/common/fit_label.h"
#include "ui/common/form_parts.h"
#include "ui/common/lane_video_panel.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvel {

namespace {

namespace texts = console_texts;

// Builds the booth console's window and turns what the operator does in it into calls on
// ConsoleFormActions. Most controls send a text command, either their name alone or "name=value",
// while the barrier buttons and barrier keys have callbacks of their own. The constructor creates
// the containers, then the controls inside them, then the keys, and binds the view last, so that a
// render finds the widgets in place. Object names matter throughout: they are the command names,
// and the event filter recognises some controls by them.
const ConsoleDesign kDesign{};
constexpr int kCaptionHeight = 20;
constexpr int kTabHeight = 30;

} // namespace

// The order of the steps counts: m_topBar and m_body are the parents the build methods hang their
// controls on, so they come first, and the binding comes after the last control. The menu needs
// only the window itself.
TqymhallForm::TqymhallForm(ConsoleViewModel& view, LaneVideoRouter& video, ConsoleFormActions actions,
                           QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("TqymhallForm"));
    setWindowTitle(q(texts::kWindowTitle));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(80, 80, 80));
    setPalette(colours);
    // Style rules pass down to child widgets, so these are the defaults for labels and buttons; a
    // control that needs other colours sets its own sheet, which wins over this one.
    setStyleSheet(QStringLiteral("QLabel { color: white; } QPushButton { background: %1; "
                                 "color: white; border: none; padding: 2px 6px; }")
                      .arg(QLatin1String(kPanelBlue)));

    buildMenu();
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("topBar"));
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    buildTopBar();
    buildLanes(video);
    buildPictures();
    buildRecordArea();
    buildCameraLists();
    buildStateLabels();

    // The keys report only a lane number and go to barrierKey, not through command. The callback
    // is looked up at each press, so an unset one simply does nothing.
    m_keys = std::make_unique<GateKeys>(this, [this](int lane) {
        if (m_actions.barrierKey) {
            m_actions.barrierKey(lane);
        }
    });
    // The first callback takes the state to draw, the second takes one-shot events, which are
    // handed on without touching the window.
    m_binding = bindViewModel(
        this, view, [this](const ConsoleView& v) { render(v); },
        [this](const ConsoleEvent& event) {
            // The windows these open are the program's, not this window's.
            if (m_actions.event) {
                m_actions.event(event);
            }
        });
    // Whatever was published before the binding existed.
    render(view.snapshot());
}

// The binding's callbacks hold this window's pointer, so they are cut off before the members and
// child widgets are destroyed.
TqymhallForm::~TqymhallForm() {
    m_binding.reset();
}

// Gives clicks to widgets that have no clicked signal of their own. It sees only the widgets that
// installed it: the two pictures, plateInput and allamount. Without a command callback it leaves
// the events alone.
bool TqymhallForm::eventFilter(QObject* watched, QEvent* event) {
    if (!m_actions.command) {
        return QWidget::eventFilter(watched, event);
    }
    // The two pictures are labels: a click on one opens it in the picture view.
    if (event->type() == QEvent::MouseButtonRelease && (watched == m_outImg || watched == m_inImg)) {
        m_actions.command(watched == m_outImg ? "outImg" : "inImg");
        // The picture's click ends here. The two controls below still get their events, so a press
        // in plateInput also places the cursor as usual.
        return true;
    }
    // plateInput reports the press, before any typing, as its bare name; the text typed later
    // arrives as "plateInput=" and the text.
    if (event->type() == QEvent::MouseButtonPress && watched->objectName() == QStringLiteral("plateInput")) {
        m_actions.command("plateInput");
    } else if (event->type() == QEvent::MouseButtonRelease &&
               watched->objectName() == QStringLiteral("allamount")) {
        m_actions.command("allamount");
    }
    return QWidget::eventFilter(watched, event);
}

// Makes a button whose object name is also the command it sends. Use it only where a click should
// go through command; the lane buttons are made directly for that reason.
QPushButton* TqymhallForm::button(const char* name, const char* caption, QWidget* parent) {
    QPushButton* b = makePanelButton(name, caption, parent);
    // The click handler outlives this call, so it keeps its own copy of the name instead of the
    // pointer.
    const std::string control = name;
    connect(b, &QPushButton::clicked, this, [this, control] {
        if (m_actions.command) {
            m_actions.command(control);
        }
    });
    return b;
}

// Sets no position: the caller either gives the label a geometry or adds it to a layout.
QLabel* TqymhallForm::label(const char* name, const char* caption, QWidget* parent) {
    auto* l = new QLabel(q(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Builds the menus from the kMainMenu table. An entry sends its name as a command just as a button
// does, so a new table row needs no code here.
void TqymhallForm::buildMenu() {
    m_menu = new QMenuBar(this);
    m_menu->setObjectName(QStringLiteral("MainMenu1"));
    for (const auto& item : texts::kMainMenu) {
        QMenu* menu = m_menu->addMenu(q(item.caption));
        for (int i = 0; i < item.count; ++i) {
            const std::string control = item.entries[i].name;
            QAction* entry = menu->addAction(q(item.entries[i].caption));
            entry->setObjectName(QString::fromStdString(control));
            connect(entry, &QAction::triggered, this, [this, control] {
                if (m_actions.command) {
                    m_actions.command(control);
                }
            });
        }
    }
    // Starts hidden; the entries exist all the same and can be found by object name.
    m_menu->setVisible(false);
}

// Only the time and the parking name get fixed places here, one under the other (y 8 to 32 and 38
// to 62). The other controls are created without a geometry.
void TqymhallForm::buildTopBar() {
    QWidget* bar = m_topBar;
    label("time", "", bar)->setGeometry(10, 8, 320, 24);
    QLabel* name = label("parkingName", "", bar);
    name->setGeometry(10, 38, 320, 24);
    name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    QLabel* welcome = label("Label1", texts::kWelcome, bar);
    welcome->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    welcome->setObjectName(QStringLiteral("Label1"));
    label("Label13", texts::kGateKeysHint, bar);
    // In the hint's place while the shared database is away: the attendant has to know that the
    // booth's records stay on this computer for now.
    QLabel* notice = label("databaseNotice", "", bar);
    notice->setStyleSheet(QStringLiteral("background: rgb(192, 0, 0); color: white; font-weight: bold;"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setVisible(false);
    label("Label2", texts::kAdminPrefix, bar);
    label("parkinglotIdtitle", texts::kParkinglotIdTitle, bar);
    label("parkinglotId", "", bar);
    button("minBt", texts::kMinimise, bar);
    button("closeBT", texts::kClose, bar);
}

// Creates every lane area up front, hidden. Lanes count from 1 in names and callbacks but from 0
// in m_lanes: lane 3 is m_lanes[2], with the controls "area3" and "gate3" and the video command
// "pnlVideo3".
void TqymhallForm::buildLanes(LaneVideoRouter& video) {
    m_mbg = new QFrame(m_body);
    m_mbg->setObjectName(QStringLiteral("mbg"));
    m_mbg->setStyleSheet(QStringLiteral("QFrame#mbg { background: black; }"));
    for (int n = 1; n <= kLaneAreas; ++n) {
        LaneArea& a = m_lanes[static_cast<std::size_t>(n - 1)];
        const auto named = [n](const char* base) { return QString::fromLatin1(base) + QString::number(n); };
        a.area = new QFrame(m_mbg);
        a.area->setObjectName(named("area"));
        a.area->setFrameShape(QFrame::NoFrame); // black, without the outer bevel
        // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule
        // would paint the labels inside black as well.
        a.area->setStyleSheet(QStringLiteral("QFrame#area%1 { background: black; }").arg(n));
        // The lanes' labels keep their designed rooms, however long what the cloud says.
        a.lane = new FitLabel(a.area);
        a.lane->setObjectName(named("lane"));
        a.lane->setGeometry(kDesign.plateLeft, kDesign.actionTop, 110, kDesign.labelHeight);
        a.ip = new FitLabel(a.area);
        a.ip->setObjectName(named("ip"));
        a.ip->setGeometry(120, kDesign.actionTop, 130, kDesign.labelHeight);
        a.action = new FitLabel(a.area);
        a.action->setObjectName(named("action"));
        a.action->setStyleSheet(QStringLiteral("color: yellow;"));
        a.video = new LaneVideoPanel(n, video, a.area);
        a.video->setOnClick([this, n] { m_actions.command("pnlVideo" + std::to_string(n)); });
        a.edtPlate = new QLineEdit(a.area);
        a.edtPlate->setObjectName(named("edtPlate"));
        a.edtPlate->setReadOnly(true);
        a.edtPlate->setStyleSheet(QStringLiteral("background: white; color: black;"));
        // Named strings, so that the pointers from c_str() stay valid during the calls below.
        const std::string gateName = "gate" + std::to_string(n);
        const std::string closeName = "closegate" + std::to_string(n);
        a.gate = makePanelButton(gateName.c_str(), texts::kOpenGate, a.area);
        a.closegate = makePanelButton(closeName.c_str(), texts::kCloseGate, a.area);
        // The lane buttons go the barrier's own road, like F1..F8.
        connect(a.gate, &QPushButton::clicked, this, [this, n] {
            // The second argument is the action: 0 opens and 1, in the handler below, closes.
            if (m_actions.gate) {
                m_actions.gate(n, 0);
            }
        });
        connect(a.closegate, &QPushButton::clicked, this, [this, n] {
            if (m_actions.gate) {
                m_actions.gate(n, 1);
            }
        });
        a.fee = new FitLabel(a.area);
        a.fee->setObjectName(named("fee"));
        a.fee->setStyleSheet(QStringLiteral("color: rgb(255, 200, 0); font-weight: bold;"));
        a.area->setVisible(false);
    }
}

void TqymhallForm::buildPictures() {
    m_pictures = new QWidget(m_body);
    m_pictures->setObjectName(QStringLiteral("inoutImgArea"));
    const auto picture = [this](const char* name) {
        auto* image = new QLabel(m_pictures);
        image->setObjectName(QString::fromLatin1(name));
        image->setAlignment(Qt::AlignCenter);
        image->setStyleSheet(QStringLiteral("background: silver; border: 1px solid white;"));
        image->setCursor(Qt::PointingHandCursor);
        // QLabel has no clicked signal, so the click is caught in eventFilter, which compares the
        // widget with m_outImg and m_inImg.
        image->installEventFilter(this);
        return image;
    };
    m_outCaption = new QLabel(q(texts::kExitPicture), m_pictures);
    m_outImg = picture("outImg");
    m_inCaption = new QLabel(q(texts::kEntryPicture), m_pictures);
    m_inImg = picture("inImg");
}

// The top row is placed by hand and must not overlap: the tabs end at x 224, runtimestart covers
// 240 to 560, unreported 570 to 790 and shiftReport 796 to 896. The 20-high label sits at y 5 to
// be centred on the 30-high buttons.
void TqymhallForm::buildRecordArea() {
    m_recordArea = new QWidget(m_body);
    m_recordArea->setObjectName(QStringLiteral("recordarea"));
    button("tab1", texts::kFeeTab, m_recordArea)->setGeometry(0, 0, 110, kTabHeight);
    button("tab2", texts::kRecordTab, m_recordArea)->setGeometry(114, 0, 110, kTabHeight);
    label("runtimestart", "", m_recordArea)->setGeometry(240, 5, 320, kCaptionHeight);
    // Passages the cloud never took: shown only while there are some, a click lists them.
    QPushButton* unreported = button("unreported", "", m_recordArea);
    unreported->setGeometry(570, 0, 220, kTabHeight);
    unreported->setStyleSheet(QStringLiteral("background: rgb(192, 0, 0); color: white; border: none;"));
    unreported->setVisible(false);
    // The shift so far, on demand; "人员换班" writes the leaving operator's report by itself.
    button("shiftReport", texts::kShiftReport, m_recordArea)->setGeometry(796, 0, 100, kTabHeight);

    m_showfeetab = new QWidget(m_recordArea);
    m_showfeetab->setObjectName(QStringLiteral("showfeetab"));
    m_gridModel = new GridModel(texts::kRecordGridColumns, this);
    m_grid = makeGrid(m_gridModel, texts::kRecordGridColumns, m_showfeetab);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setStyleSheet(QStringLiteral("background: white; color: black;"));
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Sends the row's position in the grid, counted from 0: a double click on the fifth row
        // gives "DBGrid1=4". The number means something only against the rows shown at that
        // moment.
        if (m_actions.command && index.isValid()) {
            m_actions.command("DBGrid1=" + std::to_string(index.row()));
        }
    });
    // Shares its parent with the grid and is created after it, so it lies on top where the two
    // overlap.
    m_feetab = new QWidget(m_showfeetab);
    m_feetab->setObjectName(QStringLiteral("feetab"));
    // A plain child widget paints no background of its own; without this the dark Window colour
    // set below would not show.
    m_feetab->setAutoFillBackground(true);
    QPalette dark = m_feetab->palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    m_feetab->setPalette(dark);
    buildFeeTab(m_feetab);

    m_cardview = new QWidget(m_recordArea);
    m_cardview->setObjectName(QStringLiteral("cardview"));
    buildOwnerCard(m_cardview);
    m_menuht = new QWidget(m_recordArea);
    m_menuht->setObjectName(QStringLiteral("menuht"));
    buildCommandBar(m_menuht);
}

// Lays out captions in column 0 and values in column 1. Rows 0 to 3 come from the two helpers
// below, which also give each value the object name it is found by.
void TqymhallForm::buildFeeTab(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(12, 8, 12, 8);
    const auto row = [&](int r, const char* caption, const char* name, const char* initial) {
        grid->addWidget(new QLabel(q(caption), parent), r, 0);
        QLabel* value = label(name, initial, parent);
        value->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: rgb(255, 220, 0);"));
        grid->addWidget(value, r, 1);
        return value;
    };
    row(0, "车牌：", "pubplate", "");
    row(1, "状态：", "pubfee", texts::kWaitingToPass);
    // The attendant may change the amount to charge and correct the free-space count.
    const auto editable = [&](int r, const char* caption, const char* name) {
        grid->addWidget(new QLabel(q(caption), parent), r, 0);
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: rgb(255, 220, 0); "
                                           "background: rgb(60, 60, 60);"));
        const std::string prefix = std::string(name) + "=";
        // textEdited fires for typing only, not for setText, so a value written by code is not
        // sent back as a command. It fires at each change: typing 15 sends "paidadmount=1" and
        // then "paidadmount=15".
        connect(edit, &QLineEdit::textEdited, this,
                [this, prefix](const QString& text) { m_actions.command(prefix + text.toStdString()); });
        grid->addWidget(edit, r, 1);
    };
    editable(2, "人工收费：", "paidadmount");
    editable(3, "剩余车位数：", "spacetxt");
    QLabel* allname = label("allname", texts::kShiftTotalCaption, parent);
    grid->addWidget(allname, 4, 0);
    QLabel* allamount = label("allamount", "", parent);
    // The total is a label, so its click too is reported by eventFilter, which knows it by its
    // object name.
    allamount->installEventFilter(this);
    grid->addWidget(allamount, 4, 1);
    grid->addWidget(label("dicount_txt", texts::kDiscountInitial, parent), 5, 0, 1, 2);
    QLabel* pubid = label("pubid", "", parent);
    // Stays out of the layout and out of sight; it only holds a text under its name.
    pubid->setVisible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("manulin", texts::kManualEntry, parent));
    buttons->addWidget(button("manualout", texts::kManualExit, parent));
    buttons->addWidget(button("feeok", texts::kChargeAndRelease, parent));
    buttons->addWidget(button("feebt", texts::kReleaseFree, parent));
    buttons->addWidget(button("tbcw", texts::kSyncSpaces, parent));
    buttons->addWidget(button("recordbt", texts::kLocalLog, parent));
    grid->addLayout(buttons, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Row 7 is empty and takes the spare height, which keeps rows 0 to 6 together at the top.
    grid->setRowStretch(7, 1);
}

// The card's labels come from the kOwnerCardFields table, in its order. Below them is the plate
// input, which sends commands in two ways: on a mouse press through the event filter and on typing
// through textEdited.
void TqymhallForm::buildOwnerCard(QWidget* parent) {
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(8, 4, 8, 4);
    for (const auto& [name, caption] : texts::kOwnerCardFields) {
        column->addWidget(label(name, caption, parent));
    }
    auto* input = new QLineEdit(q(texts::kPlateInputInitial), parent);
    input->setObjectName(QStringLiteral("plateInput"));
    input->installEventFilter(this);
    connect(input, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_actions.command("plateInput=" + text.toStdString()); });
    column->addWidget(input);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("Panel9", texts::kFindRecords, parent));
    buttons->addWidget(button("Panel8", texts::kFindOwner, parent));
    buttons->addWidget(button("clearspace", texts::kClearSpace, parent));
    buttons->addWidget(button("Panel16", texts::kAiBroadcast, parent));
    column->addLayout(buttons);
    column->addStretch(1);
}

// A single row of buttons without margins, 2 pixels apart. Each sends its object name, so renaming
// one changes its command.
void TqymhallForm::buildCommandBar(QWidget* parent) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(button("Panel6", texts::kRefreshVideo, parent));
    row->addWidget(button("Panel10", texts::kPassageRecords, parent));
    row->addWidget(button("monthbt", texts::kMonthCards, parent));
    row->addWidget(button("Panel12", texts::kSystemSettings, parent));
    row->addWidget(button("cameratools", texts::kCameraTools, parent));
    row->addWidget(button("Panel15", texts::kDutyLog, parent));
    row->addWidget(button("Panel14", texts::kShiftChange, parent));
}

// Creates both camera trees and the panel with the third one, all hidden and without items.
void TqymhallForm::buildCameraLists() {
    m_cameraTree = new QTreeWidget(m_body);
    m_cameraTree->setObjectName(QStringLiteral("TreeView1"));
    m_cameraTree->setHeaderHidden(true);
    m_cameraTree->setVisible(false);
    connect(m_cameraTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // An item answers a double click only if a lane number is stored under UserRole: lane 3
        // sends "TreeView1=3". An item without one gives an invalid QVariant and is ignored.
        const QVariant lane = item->data(0, Qt::UserRole);
        if (m_actions.command && lane.isValid()) {
            m_actions.command("TreeView1=" + std::to_string(lane.toInt()));
        }
    });
    m_laneTree = new QTreeWidget(m_body);
    m_laneTree->setObjectName(QStringLiteral("tvOpenDevice"));
    m_laneTree->setHeaderHidden(true);
    m_laneTree->setVisible(false);
    m_morePanel = new QWidget(m_body);
    m_morePanel->setObjectName(QStringLiteral("morePanel"));
    auto* more = new QVBoxLayout(m_morePanel);
    auto* tree2 = new QTreeWidget(m_morePanel);
    tree2->setObjectName(QStringLiteral("TreeView2"));
    more->addWidget(tree2);
    more->addWidget(button("Panel7", texts::kShowAll, m_morePanel));
    more->addWidget(button("Panel2", texts::kShowSelected, m_morePanel));
    m_morePanel->setVisible(false);
}

// These labels are never shown and no member points to them; their texts can be reached only by
// object name, through the body's children.
void TqymhallForm::buildStateLabels() {
    for (const char* name : {"clientmode", "debug", "imagePath"}) {
        label(name, "", m_body)->setVisible(false);
    }
}

} // namespace corvel
