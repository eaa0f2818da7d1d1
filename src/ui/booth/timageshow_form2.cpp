// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/timageshow_form2.h"

#include "ui/common/form_parts.h"
#include "ui/common/lane_video_panel.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace corvel {
namespace {

constexpr const char* kCaption = "视频查看";

QLabel* namedLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// m_actions is a reference, so the object passed in must outlive the window. VideoViewWindows
// passes its own member, which is destroyed after its windows.
TimageshowForm2::TimageshowForm2(int number, const VideoViewActions& actions, QWidget* parent)
    : QWidget(parent, Qt::Window), m_number(number), m_actions(actions),
      m_video(new LaneVideoPanel(number, VideoViews::videoRouter(), this)), m_ip(namedLabel("ip", this)),
      m_lane(namedLabel("lane", this)), m_sn(namedLabel("sn", this)), m_action(namedLabel("action", this)),
      m_isPlate(namedLabel("isPlate", this)), m_plate(new QLineEdit(this)),
      m_gate(makePanelButton("Panel3", "开闸", this)), m_snapshot(namedLabel("imgPlate1", this)) {
    setObjectName(QStringLiteral("TimageshowForm2"));
    setWindowTitle(q(kCaption));
    m_video->setObjectName(QStringLiteral("pnlVideo1"));
    m_video->setMinimumSize(640, 360);
    // This label stays hidden; render only stores the flag's text in it and shows or hides the
    // plate box and the gate button by the flag itself.
    m_isPlate->setVisible(false);
    m_plate->setObjectName(QStringLiteral("edtPlate1"));
    m_plate->setReadOnly(true);
    m_snapshot->setFixedSize(240, 135);
    // The picture is stretched to the fixed 240 by 135 label, whatever its own proportions.
    m_snapshot->setScaledContents(true);
    connect(m_gate, &QPushButton::clicked, this, [this] {
        if (m_actions.openGate) {
            m_actions.openGate(m_number);
        }
    });
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_video, 0, 0, 1, 4);
    grid->addWidget(m_ip, 1, 0);
    grid->addWidget(m_lane, 1, 1);
    grid->addWidget(m_sn, 1, 2);
    grid->addWidget(m_action, 1, 3);
    grid->addWidget(m_plate, 2, 0, 1, 2);
    grid->addWidget(m_gate, 2, 2);
    grid->addWidget(m_snapshot, 3, 0, 1, 2);
}

TimageshowForm2::~TimageshowForm2() = default;

void TimageshowForm2::render(const VideoViewState& view) {
    setWindowTitle(q(view.ip) + QLatin1Char(':') + q(kCaption));
    m_ip->setText(q(view.ip));
    m_lane->setText(q(view.lane));
    m_sn->setText(q(view.sn));
    m_action->setText(q(view.action));
    m_isPlate->setText(q(view.isPlate));
    // Only the exact text "1" shows the plate box and the gate button; an empty or different value
    // hides both.
    const bool plates = view.isPlate == "1";
    m_plate->setVisible(plates);
    m_gate->setVisible(plates);
    m_plate->setText(q(view.edtPlate1));
    // The file is read only when its path changes, so renders for other fields do not decode it
    // again. A path that cannot be loaded leaves the previous picture standing.
    if (view.imgPlate1 != m_snapshotShown) {
        m_snapshotShown = view.imgPlate1;
        QPixmap picture;
        if (picture.load(q(view.imgPlate1))) {
            m_snapshot->setPixmap(picture);
        }
    }
    showAsAsked(this, view.visible, view.showRevision, m_showRevision);
}

void TimageshowForm2::closeEvent(QCloseEvent* event) {
    // Closing hides the view; its video keeps running.
    if (m_actions.closed) {
        m_actions.closed(m_number);
    }
    QWidget::closeEvent(event);
}

// This class is no QObject, so m_anchor gives the binding one to attach to. The actions are moved
// into the member first because the windows made by render refer to it.
VideoViewWindows::VideoViewWindows(VideoViewsModel& model, VideoViewActions actions)
    : m_actions(std::move(actions)), m_anchor(std::make_unique<QObject>()) {
    m_binding = bindViewModel(m_anchor.get(), model, [this](const VideoViewsState& state) { render(state); });
    render(model.snapshot());
}

VideoViewWindows::~VideoViewWindows() {
    // With the binding gone first, no model change can make a window while the map is being
    // emptied.
    m_binding.reset();
    m_windows.clear();
}

void VideoViewWindows::render(const VideoViewsState& state) {
    for (const VideoViewState& view : state.views) {
        // Indexing inserts a null entry for a number not seen before, and the check below fills
        // it. Entries are not removed here: if views 1 and 2 are followed by a state with only 1,
        // window 2 stays as it was.
        auto& window = m_windows[view.number];
        if (!window) {
            window = std::make_unique<TimageshowForm2>(view.number, m_actions);
        }
        window->render(view);
    }
}

TimageshowForm2* VideoViewWindows::window(int number) const {
    const auto it = m_windows.find(number);
    return it == m_windows.end() ? nullptr : it->second.get();
}

void VideoViewWindows::closeAll() {
    for (auto& [number, window] : m_windows) {
        // Closing goes through closeEvent, so closed is reported here as it is for the operator.
        // The windows stay in the map and can be shown again.
        window->close();
    }
}

} // namespace corvel
