// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "login/console_launcher.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace corvel {

/// The lines a console placeholder shows: which console, the car park and the lanes it would open.
std::vector<std::string> boothConsoleSummary(const BoothConsoleStart& start);
/// The offline console works from the camera addresses of the saved device list.
std::vector<std::string> offlineConsoleSummary(const std::vector<std::string>& cameraAddresses);

/// Stands in for a console window until the consoles exist: says which console would open and
/// with what. Closing it ends the program, as closing a console does.
class ConsolePlaceholder : public QWidget {
    Q_OBJECT
public:
    ConsolePlaceholder(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);

    void setLines(const std::vector<std::string>& lines);
    QString text() const;

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    std::function<void()> m_onClose;
    QLabel* m_heading;
    QPlainTextEdit* m_text;
};

/// Opens the placeholders in place of the consoles. Called on the engine thread; the windows are
/// made and shown on the screen thread.
class PlaceholderConsoles : public ConsoleLauncher {
public:
    /// screen: an object on the screen thread; currentFolder: where the offline console finds the
    /// device list; onClose: what closing a console does (end the program).
    PlaceholderConsoles(QObject* screen, std::filesystem::path currentFolder, std::function<void()> onClose);

    void openBoothConsole(const BoothConsoleStart& start) override;
    void showBoothConsoleAgain() override;
    std::string boothConsoleParkinglotId() const override;
    void openOfflineConsole() override;
    /// What opens the offline console from now on, in place of its placeholder (engine thread).
    void setOfflineOpener(std::function<void()> open) { m_openOffline = std::move(open); }

private:
    void showOnScreen(QPointer<ConsolePlaceholder>& window, const char* title,
                      std::vector<std::string> lines);

    QPointer<QObject> m_screen;
    std::filesystem::path m_currentFolder;
    std::function<void()> m_onClose;
    std::function<void()> m_openOffline;
    mutable std::mutex m_mutex;
    std::string m_boothParkinglotId;
    bool m_boothOpen = false;
    // Screen thread only.
    QPointer<ConsolePlaceholder> m_booth;
    QPointer<ConsolePlaceholder> m_offline;
};

} // namespace corvel
