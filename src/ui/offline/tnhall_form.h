// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/link_health.h"
#include "app/view_model.h"
#include "devices/lane_video_router.h"
#include "offline/offline_view.h"
#include "ui/common/timageshow_form.h"
#include "ui/common/view_binding.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace corvel {

class FitLabel;
class LaneVideoPanel;
class LinkStrip;

/// Where TNHallForm sends the attendant's clicks (the program posts them to the engine).
struct TNHallActions {
    std::function<void()> openAll{};
    std::function<void(int)> openGate{};
    std::function<void()> search{};
    std::function<void()> monthCards{};
    std::function<void(int)> panelClicked{};
    std::function<void(int)> recordDoubleClicked{};
    /// The window's close box: the console lets go of its cameras, then Closed arrives.
    std::function<void()> close{};
    /// The console asked for a new monthly-card window.
    std::function<void()> openMonthCards{};
    /// The console has closed: the program ends.
    std::function<void()> closed{};
    /// A snapshot that could not be shown.
    std::function<void(const std::string&)> pictureFailed{};
    /// The picture view the records' double-click opens: its state, where its clicks go, and the
    /// opening of a record's picture in it (the program runs that on the engine).
    PictureViewModel* pictureView = nullptr;
    PictureViewActions pictureActions{};
    std::function<void(const std::string& path)> showPicture{};
    /// The strip of link lights beside the buttons (null: none).
    LinkStripViewModel* links = nullptr;
};

/// The offline console's window: four lanes (3 and 4 on the hidden area2), the passages and the
/// operator log. It renders OfflineView and decides nothing.
class TNHallForm : public QWidget {
    Q_OBJECT
public:
    TNHallForm(ViewModel<OfflineView, OfflineEvent>& view, LaneVideoRouter& video, TNHallActions actions,
               QWidget* parent = nullptr);
    ~TNHallForm() override;

    void render(const OfflineView& view);

    QPushButton* openAllbt() const { return m_openAll; }
    QPushButton* gate(int lane) const { return m_gates[static_cast<std::size_t>(lane - 1)]; }
    QWidget* area2() const { return m_area2; }
    QLabel* ip(int lane) const { return m_ips[static_cast<std::size_t>(lane - 1)]; }
    QLineEdit* plate(int lane) const { return m_plates[static_cast<std::size_t>(lane - 1)]; }
    LaneVideoPanel* video(int lane) const { return m_videos[static_cast<std::size_t>(lane - 1)]; }
    QTableWidget* records() const { return m_records; }
    QTableWidget* actions() const { return m_actions; }
    /// Null when the window was made without a strip.
    LinkStrip* linkStrip() const { return m_linkStrip; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onEvent(const OfflineEvent& event);
    void showSnapshot(int lane, const std::string& path);

    TNHallActions m_actionsOut;
    QPushButton* m_openAll;
    QPushButton* m_search;
    QPushButton* m_monthCards;
    QWidget* m_area1;
    QWidget* m_area2;
    std::array<QLabel*, kOfflineLanes> m_ips{};
    std::array<LaneVideoPanel*, kOfflineLanes> m_videos{};
    std::array<QLineEdit*, kOfflineLanes> m_plates{};
    std::array<QLabel*, kOfflineLanes> m_snapshots{};
    std::array<FitLabel*, kOfflineLanes> m_statuses{};
    std::array<QPushButton*, kOfflineLanes> m_gates{};
    std::array<std::string, kOfflineLanes> m_shownSnapshots{};
    QListWidget* m_openDevices;
    QListWidget* m_foundDevices;
    QTabWidget* m_tabs;
    QTableWidget* m_records;
    QTableWidget* m_actions;
    LinkStrip* m_linkStrip = nullptr;
    long long m_recordsTop = -1;
    long long m_actionsTop = -1;
    TimageshowForm* m_pictureView = nullptr;
    bool m_closing = false;
    /// Last: unbinds before the widgets go.
    std::unique_ptr<ViewBinding> m_binding;
};

} // namespace corvel
