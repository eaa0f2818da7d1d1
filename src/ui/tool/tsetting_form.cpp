// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tool/tsetting_form.h"

#include "app/version.h"
#include "tool/tool_texts.h"
#include "ui/common/plain_texts.h"
#include "ui/common/title_strip.h"
#include "ui/common/view_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace corvel {
namespace {

// Lays out the tool window at fixed positions, turns clicks and edits into calls through
// m_actions, and redraws itself from ToolView snapshots. The constructor creates the widgets,
// connects them and binds the view model last; from then on snapshots arrive in render and address
// requests in openNetCfg. Handlers look up m_actions when they fire, so setActions may follow
// construction, and an unset action is skipped. The grid has its own header, so its rows count
// from 0, while the snapshot and the actions count cameras from 1.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Reads the bytes as UTF-8, like the overload above, so snapshot strings and fixed texts can be
// mixed freely.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The box is editable, so the operator can type a value outside the list, and the initial text
// need not be one of the items. That text is set before the constructor connects editTextChanged,
// so it is not reported as an edit.
QComboBox* choiceBox(QWidget* parent, const char* name, std::initializer_list<const char*> items,
                     const char* initial) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    for (const char* item : items) {
        box->addItem(q(item));
    }
    box->setEditText(q(initial));
    return box;
}

} // namespace

TsettingForm::TsettingForm(ToolViewModel& view, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_title(new TitleStrip(q(tool_texts::kTitleLabel), this)),
      m_clock(new QLabel(this)), m_grid(new QTableWidget(kGridRows - 1, kGridColumns, this)),
      m_errorTxt(new QLabel(this)), m_sweep(new QLabel(this)), m_status(new QLabel(this)),
      m_edit1(new QLineEdit(this)), m_advanced(new QCheckBox(q(tool_texts::kAdvancedSearchBox), this)),
      m_servalue(choiceBox(this, "servalue", {"9600", "19200"}, tool_texts::kServalueInitial)),
      m_node(choiceBox(this, "node", {"北京", "成都", "西安", "武汉", "深圳", "青岛"},
                       tool_texts::kNodeInitial)),
      m_consoleLogin(new QPushButton(QStringLiteral("登录岗亭端"), this)) {
    setObjectName(QStringLiteral("TsettingForm"));
    setWindowTitle(caption(false));
    setFixedSize(1032, 643);
    m_title->setGeometry(0, 0, 1032, 34);
    m_clock->setObjectName(QStringLiteral("clock"));
    m_clock->setStyleSheet(QStringLiteral("color: white;"));
    // Adding the label to the strip's layout also makes it a child of the strip, which then places
    // it; that is why it gets no geometry here.
    m_title->layout()->addWidget(m_clock);

    // Search row.
    QPushButton* search = button("btnStartSearchDev", tool_texts::kSearchButton, {10, 44, 90, 28});
    m_advanced->setObjectName(QStringLiteral("advancedSearch"));
    m_advanced->setGeometry(110, 44, 90, 28);
    auto* ipLabel = new QLabel(q(tool_texts::kManualIpLabel), this);
    ipLabel->setGeometry(210, 44, 40, 28);
    m_edit1->setObjectName(QStringLiteral("Edit1"));
    m_edit1->setGeometry(250, 44, 150, 28);
    QPushButton* manual = button("Button4", tool_texts::kManualAddButton, {405, 44, 90, 28});
    m_sweep->setObjectName(QStringLiteral("sweepProgress"));
    m_sweep->setGeometry(505, 44, 300, 28);
    m_consoleLogin->setObjectName(QStringLiteral("consoleLogin"));
    m_consoleLogin->setToolTip(QStringLiteral("显示登录窗口，登录云平台后打开联网岗亭端"));
    m_consoleLogin->setGeometry(912, 44, 110, 28);

    // The device grid: the header row is the grid's own header.
    m_grid->setObjectName(QStringLiteral("DeviceList"));
    m_grid->setGeometry(10, 80, 1012, 380);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < kGridColumns; ++column) {
        m_grid->setHorizontalHeaderItem(column, new QTableWidgetItem(q(tool_texts::kHeaders[column])));
        // A width of 0 or less leaves the column at the grid's default width.
        if (kGridColumnWidths[static_cast<std::size_t>(column)] > 0) {
            m_grid->setColumnWidth(column, kGridColumnWidths[static_cast<std::size_t>(column)]);
        }
        // Every cell gets an item now because QTableWidget returns null for a cell without one,
        // and renderGrid uses the items without checking.
        for (int row = 0; row < kGridRows - 1; ++row) {
            m_grid->setItem(row, column, new QTableWidgetItem);
        }
    }

    m_errorTxt->setObjectName(QStringLiteral("errorTxt"));
    m_errorTxt->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_errorTxt->setGeometry(10, 466, 1012, 24);

    // Generator choices and the note.
    auto* servalueLabel = new QLabel(q(tool_texts::kServalueLabel), this);
    servalueLabel->setGeometry(10, 496, 45, 28);
    m_servalue->setGeometry(55, 496, 90, 28);
    auto* nodeLabel = new QLabel(q(tool_texts::kNodeLabel), this);
    nodeLabel->setGeometry(155, 496, 45, 28);
    m_node->setGeometry(200, 496, 90, 28);
    auto* note = new QLabel(q(tool_texts::kConfigNote), this);
    note->setStyleSheet(QStringLiteral("color: #c00000;"));
    note->setGeometry(300, 496, 510, 28);

    // Command buttons.
    const std::pair<const char*, const char*> commands[] = {
        {"btnNetCfg", tool_texts::kNetCfgButton},   {"BitBtn6", tool_texts::kAutoConfigButton},
        {"BitBtn2", tool_texts::kHttpConfigButton}, {"BitBtn4", tool_texts::kMqttConfigButton},
        {"BitBtn1", tool_texts::kFirmwareButton},   {"BitBtn3", tool_texts::kRebootButton},
        {"BitBtn5", tool_texts::kRestoreButton},    {"Panel3", tool_texts::kEncryptButton},
        {"Panel4", tool_texts::kEncryptAllButton},
    };
    int index = 0;
    // The first seven buttons fill the upper row and the rest start a new one: index 6 lands at x
    // 700, y 532, and index 7 at x 10, y 572. The first text of each pair is both the object name
    // and what the command action receives, so renaming one changes what the engine is asked to
    // do.
    for (const auto& [name, caption] : commands) {
        const QRect geometry =
            index < 7 ? QRect(10 + index * 115, 532, 108, 32) : QRect(10 + (index - 7) * 115, 572, 108, 32);
        QPushButton* commandButton = button(name, caption, geometry);
        m_commandButtons.push_back(commandButton);
        // The handler keeps its own copy of the name, since the loop variables are gone when the
        // click comes.
        const std::string control = name;
        connect(commandButton, &QPushButton::clicked, this, [this, control] {
            if (m_actions.command) {
                m_actions.command(control);
            }
        });
        ++index;
    }

    // "一键上云" fills its panel.
    auto* panel2 = new QWidget(this);
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setGeometry(822, 532, 200, 72);
    auto* oncekeyup = new QPushButton(q(tool_texts::kOneKeyCloud), panel2);
    oncekeyup->setObjectName(QStringLiteral("oncekeyup"));
    oncekeyup->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    auto* fill = new QHBoxLayout(panel2);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(oncekeyup);
    // It joins the list so that it greys out together with the command buttons, but it has an
    // action of its own and sends no control name.
    m_commandButtons.push_back(oncekeyup);

    m_status->setObjectName(QStringLiteral("status"));
    m_status->setStyleSheet(QStringLiteral("color: #606060;"));
    m_status->setGeometry(10, 612, 1012, 24);

    connect(m_title, &TitleStrip::closeClicked, this, &QWidget::close);
    connect(m_title, &TitleStrip::minimiseClicked, this, &QWidget::showMinimized);
    connect(m_consoleLogin, &QPushButton::clicked, this, &TsettingForm::consoleLoginRequested);
    connect(search, &QPushButton::clicked, this, [this] {
        if (m_actions.startSearch) {
            m_actions.startSearch(m_advanced->isChecked());
        }
    });
    connect(manual, &QPushButton::clicked, this, [this] {
        if (m_actions.manualAdd) {
            m_actions.manualAdd(m_edit1->text().toStdString());
        }
    });
    // Grid row 0 is the first camera, which the action knows as 1, because row 0 of DeviceList
    // holds the headers.
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (m_actions.deviceClicked) {
            m_actions.deviceClicked(row + 1);
        }
    });
    // In an editable box this signal covers both typing and picking an item, so one connection is
    // enough; while typing, it fires for each change and passes on half-typed values too.
    connect(m_servalue, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_actions.servalueEdited) {
            m_actions.servalueEdited(text.toStdString());
        }
    });
    connect(m_node, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_actions.nodeEdited) {
            m_actions.nodeEdited(text.toStdString());
        }
    });
    connect(oncekeyup, &QPushButton::clicked, this, [this] {
        if (m_actions.oncekeyup) {
            m_actions.oncekeyup();
        }
    });
    // Bound last, because render touches the labels, the grid and the command buttons, which must
    // all exist by then. The result is kept in m_binding so that the binding lasts as long as the
    // form.
    m_binding = bindViewModel(
        this, view, [this](const ToolView& v) { render(v); },
        [this](const NetCfgRequest& request) { openNetCfg(request); });
}

// Makes a child button of the form but does not add it to m_commandButtons. Callers that want it
// disabled during a command add it themselves; search and manual add do not, so they stay usable.
QPushButton* TsettingForm::button(const char* name, const char* caption, const QRect& geometry) {
    auto* result = new QPushButton(q(caption), this);
    result->setObjectName(QString::fromLatin1(name));
    result->setGeometry(geometry);
    return result;
}

QString TsettingForm::caption(bool simulatedCameras) {
    // The version in the caption tells a maintainer on the telephone what the booth runs.
    return q(tool_texts::kWindowCaption) + QLatin1Char(' ') + QString::fromLatin1(programVersion()) +
           (simulatedCameras ? q(tool_texts::kSimulatedCameras) : QString());
}

void TsettingForm::render(const ToolView& view) {
    // The caption varies only with the simulated flag, so comparing it tells whether the flag has
    // changed. The constructor starts from caption(false) and a strip without the suffix, which
    // keeps both titles in step from the first snapshot on.
    if (windowTitle() != caption(view.simulatedCameras)) {
        setWindowTitle(caption(view.simulatedCameras));
        const QString simulated = view.simulatedCameras ? q(tool_texts::kSimulatedCameras) : QString();
        m_title->caption()->setText(q(tool_texts::kTitleLabel) + simulated);
    }
    m_clock->setText(q(view.clock));
    m_errorTxt->setText(q(view.errorTxt));
    QStringList status;
    for (const auto& line : view.status) {
        status << q(line);
    }
    // The label shows the status lines side by side in one row; the tooltip has the same lines one
    // below the other, for when the row is too long to read.
    m_status->setText(status.join(QStringLiteral("  |  ")));
    m_status->setToolTip(plainToolTip(status.join(QLatin1Char('\n'))));
    renderGrid(view);
    const SweepProgress& sweep = view.sweep;
    // A total of 0 means there is no sweep to show, so old progress is cleared. Otherwise 3 of 8
    // reads "3/8" after the prefix, and the tick is added once the sweep is no longer running.
    if (sweep.total > 0) {
        m_sweep->setText(q(tool_texts::kSweepProgress) + QString::number(sweep.done) + QLatin1Char('/') +
                         QString::number(sweep.total) + (sweep.running ? QString() : QStringLiteral(" ✓")));
    } else {
        m_sweep->clear();
    }
    setCommandsEnabled(!view.commandBusy);
}

// Each request opens a window of its own. The window takes a copy of the confirm action as it is
// now, so a later setActions does not reach windows already open. As a child of the form it is
// destroyed with the form if the operator has not closed it before.
void TsettingForm::openNetCfg(const NetCfgRequest& request) {
    auto* window = new TFormNetCfg(m_actions.netCfgConfirm, this);
    window->SetNetParam(request.ip, request.word1, request.word2);
    window->show();
}

void TsettingForm::setCommandsEnabled(bool enabled) {
    // A command under way shows as a busy cursor over greyed buttons; nothing can start twice.
    for (QPushButton* b : m_commandButtons) {
        b->setEnabled(enabled);
    }
    if (enabled) {
        unsetCursor();
    } else {
        setCursor(Qt::BusyCursor);
    }
}

void TsettingForm::renderGrid(const ToolView& view) {
    for (int column = 0; column < kGridColumns; ++column) {
        // Row 0 of the snapshot is the header. An empty text there keeps the heading set by the
        // constructor instead of blanking it.
        const QString header = q(view.DeviceList[0][static_cast<std::size_t>(column)]);
        if (!header.isEmpty() && m_grid->horizontalHeaderItem(column)->text() != header) {
            m_grid->horizontalHeaderItem(column)->setText(header);
        }
        for (int row = 1; row < kGridRows; ++row) {
            const QString text =
                q(view.DeviceList[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
            // Snapshot row 1 goes to grid row 0, and so on down. Only cells whose text differs are
            // written, so a snapshot with few changes does not make the whole grid update.
            QTableWidgetItem* item = m_grid->item(row - 1, column);
            if (item->text() != text) {
                item->setText(text);
            }
        }
    }
    // A currentRow of 3 selects grid row 2; 0 or less leaves the operator's selection alone. The
    // blocker keeps the grid from emitting its own signals for a selection that came from the
    // snapshot and not from the operator.
    if (view.currentRow >= 1 && m_grid->currentRow() != view.currentRow - 1) {
        const QSignalBlocker quiet(m_grid);
        m_grid->setCurrentCell(view.currentRow - 1, 0);
    }
}

} // namespace corvel
