// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "console/devices/video_views.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvel {

class LaneVideoPanel;

/// Where the video views send the operator's clicks (posted to the engine).
struct VideoViewActions {
    /// "开闸" of the view with this number.
    std::function<void(int number)> openGate;
    /// The view's window was closed.
    std::function<void(int number)> closed;
};

/// One video view "视频查看": a camera's live video, its labels and, for a camera that is not a
/// lane, the last plate, the snapshot and "开闸". Screen thread.
class TimageshowForm2 : public QWidget {
    Q_OBJECT
public:
    TimageshowForm2(int number, const VideoViewActions& actions, QWidget* parent = nullptr);
    ~TimageshowForm2() override;

    void render(const VideoViewState& view);
    LaneVideoPanel* pnlVideo1() const { return m_video; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int m_number;
    const VideoViewActions& m_actions;
    LaneVideoPanel* m_video;
    QLabel* m_ip;
    QLabel* m_lane;
    QLabel* m_sn;
    QLabel* m_action;
    QLabel* m_isPlate;
    QLineEdit* m_plate;
    QPushButton* m_gate;
    QLabel* m_snapshot;
    std::string m_snapshotShown;
    unsigned m_showRevision = 0;
};

/// The booth console's video views as windows: one per view of the published state, made when it
/// first appears. Screen thread.
class VideoViewWindows {
public:
    VideoViewWindows(VideoViewsModel& model, VideoViewActions actions);
    ~VideoViewWindows();
    VideoViewWindows(const VideoViewWindows&) = delete;
    VideoViewWindows& operator=(const VideoViewWindows&) = delete;

    /// The window of view number; null before it was made.
    TimageshowForm2* window(int number) const;
    /// Leaving: every view's window closes.
    void closeAll();

private:
    void render(const VideoViewsState& state);

    VideoViewActions m_actions;
    std::map<int, std::unique_ptr<TimageshowForm2>> m_windows;
    std::unique_ptr<QObject> m_anchor;
    /// Last: unbinds before the windows go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
