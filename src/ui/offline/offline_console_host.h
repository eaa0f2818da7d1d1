// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/lane_control.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "console/forms/picture_view.h"
#include "devices/camera_libraries.h"
#include "offline/offline_console.h"
#include "offline/offline_view.h"
#include "ui/common/qt_prompter.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace corvel {

class Database;
class TNHallForm;

/// The offline console in the program: its logic on the engine, its window TNHallForm on the
/// screen, its monthly-card windows. Made by the program at start; open() runs when the login
/// screen takes the offline account. Destroy it on the screen thread after the engine stopped.
class OfflineConsoleHost {
public:
    struct Parts {
        Scheduler& engine;
        BoxQueue& boxes;
        WorkerPool& workers;
        CameraLibraries& libraries;
        /// The login screen's window: an object on the screen thread, hidden when the console shows.
        QWidget* loginWindow;
        /// The login screen's database connection (the monthly cards' own); engine thread.
        std::function<Database*()> loginDatabase;
        /// The login screen's account text; engine thread.
        std::function<std::string()> account;
        /// Ends the program.
        std::function<void()> terminate;
        /// What the picture view asks the cloud with (the plate's last record, its two commands).
        CloudTransport& transport;
        SessionHolder& sessions;
    };

    OfflineConsoleHost(Parts parts, OfflineConsole::Settings settings, PictureView::Settings pictureSettings);
    ~OfflineConsoleHost();
    OfflineConsoleHost(const OfflineConsoleHost&) = delete;
    OfflineConsoleHost& operator=(const OfflineConsoleHost&) = delete;

    /// Creates the console and shows its window; a second call shows the same one. Engine thread.
    void open();
    /// What the offline console's window shows (snapshot() from any thread).
    const ViewModel<OfflineView, OfflineEvent>& view() const { return m_view; }
    /// The strip of link lights of the offline console's window (snapshot() from any thread).
    const LinkStripViewModel& links() const { return m_links; }

private:
    using Command = Task<void> (OfflineConsole::*)();
    void spawn(std::function<Task<void>(OfflineConsole&)> make);
    void showWindow();
    void openMonthCards();
    /// A click in the picture view, run on the engine.
    void pictureCommand(const std::string& control);

    Parts m_parts;
    OfflineConsole::Settings m_settings;
    ViewModel<OfflineView, OfflineEvent> m_view;
    LinkStripViewModel m_links;
    LaneControl m_laneControl;
    std::unique_ptr<QtPrompter> m_prompter;
    Database* m_loginDatabase = nullptr; ///< set on the engine by open()
    std::unique_ptr<OfflineConsole> m_console;
    PictureView::Settings m_pictureSettings;
    /// The records' picture view, made with the console; engine thread.
    std::unique_ptr<PictureView> m_pictures;
    TaskScope m_tasks;
    // Screen thread.
    QPointer<TNHallForm> m_window;
};

} // namespace corvel
