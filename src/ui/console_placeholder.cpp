// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/console_placeholder.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace corvel {
namespace {

// Builds the text that describes a console and shows it in a simple read-only window. The launcher
// turns an open request into lines on the calling thread, then queues a call that creates or
// reuses the window on the screen thread. The mutex guards the booth's open flag and car park id,
// while the window pointers are touched only inside the queued calls.
constexpr const char* kBoothTitle = "智慧停车管理系统-Novapark-联网-QY";
constexpr const char* kOfflineTitle = "智慧停车管理系统-Novapark-无网";
constexpr std::size_t kOfflineLanes = 4;

} // namespace

// A missing session leaves out its two lines, and a missing lane list counts as zero lanes.
std::vector<std::string> boothConsoleSummary(const BoothConsoleStart& start) {
    std::vector<std::string> lines;
    lines.push_back(start.noNetwork ? "联网岗亭端（占位窗口，无网模式：使用保存的车道列表）"
                                    : "联网岗亭端（占位窗口）");
    lines.push_back("岗亭端界面尚在开发中，此窗口列出它将打开的车场和车道。");
    if (start.session) {
        lines.push_back("车场编号：" + start.session->id());
        lines.push_back("管理员：" + start.session->account());
    }
    const std::size_t count = start.laneList ? start.laneList->size() : 0;
    lines.push_back("车道数：" + std::to_string(count));
    for (std::size_t i = 0; i < count; ++i) {
        const LaneItem& lane = start.laneList->lanes()[i];
        // Lanes are numbered from 1 for the reader. Action 1 reads as exit, every other value as
        // entry.
        lines.push_back("车道" + std::to_string(i + 1) + "：" + lane.laneName + "  " + lane.ip + "  " +
                        (lane.action == 1 ? "出场" : "入场") + "  " + lane.device_model);
    }
    return lines;
}

// Gives four lane lines whatever the input: with two addresses, lanes 3 and 4 show "（无）", and a
// fifth address is left out.
std::vector<std::string> offlineConsoleSummary(const std::vector<std::string>& cameraAddresses) {
    std::vector<std::string> lines = {"无网岗亭端（占位窗口）",
                                      "无网岗亭端界面尚在开发中，此窗口列出它将打开的车道相机。"};
    for (std::size_t i = 0; i < kOfflineLanes; ++i) {
        const std::string address = i < cameraAddresses.size() ? cameraAddresses[i] : "（无）";
        lines.push_back("车道" + std::to_string(i + 1) + "：" + address);
    }
    return lines;
}

ConsolePlaceholder::ConsolePlaceholder(const QString& title, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_heading(new QLabel(title, this)),
      m_text(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("ConsolePlaceholder"));
    setWindowTitle(title);
    resize(760, 420);
    m_heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    m_text->setReadOnly(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_heading);
    column->addWidget(m_text, 1);
}

// Replaces the whole text; each line, the last included, ends with a newline.
void ConsolePlaceholder::setLines(const std::vector<std::string>& lines) {
    QString text;
    for (const auto& line : lines) {
        text += QString::fromStdString(line) + QLatin1Char('\n');
    }
    m_text->setPlainText(text);
}

QString ConsolePlaceholder::text() const {
    return m_text->toPlainText();
}

void ConsolePlaceholder::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_onClose) {
        m_onClose();
    }
}

PlaceholderConsoles::PlaceholderConsoles(QObject* screen, std::filesystem::path currentFolder,
                                         std::function<void()> onClose)
    : m_screen(screen), m_currentFolder(std::move(currentFolder)), m_onClose(std::move(onClose)) {}

// Window is a reference to a member and the lambda also keeps this, so the launcher must outlive
// the queued calls. Qt drops a call whose screen object is destroyed first.
void PlaceholderConsoles::showOnScreen(QPointer<ConsolePlaceholder>& window, const char* title,
                                       std::vector<std::string> lines) {
    QObject* screen = m_screen.data();
    if (!screen) {
        return;
    }
    QMetaObject::invokeMethod(
        screen,
        [this, &window, title, lines = std::move(lines)] {
            // The window deletes itself on closing, which sets the QPointer to null, so the next
            // request makes a new one.
            if (!window) {
                window = new ConsolePlaceholder(QString::fromUtf8(title), m_onClose);
                window->setAttribute(Qt::WA_DeleteOnClose);
            }
            // Empty lines mean "only bring it forward": the text already shown stays.
            if (!lines.empty()) {
                window->setLines(lines);
            }
            // Restores a minimised window, which raise alone would not do.
            window->showNormal();
            window->raise();
        },
        Qt::QueuedConnection);
}

void PlaceholderConsoles::openBoothConsole(const BoothConsoleStart& start) {
    {
        std::lock_guard lock(m_mutex);
        // A second login while the console is open shows the same console: there is only one.
        if (m_boothOpen) {
            // Calling this under the lock does not block on the screen thread, because the call is
            // always queued.
            showOnScreen(m_booth, kBoothTitle, {});
            return;
        }
        // Set on the first opening and not cleared when the window closes, so the id remains that
        // of the first login.
        m_boothOpen = true;
        m_boothParkinglotId = start.session ? start.session->id() : "";
    }
    showOnScreen(m_booth, kBoothTitle, boothConsoleSummary(start));
}

void PlaceholderConsoles::showBoothConsoleAgain() {
    showOnScreen(m_booth, kBoothTitle, {});
}

// Returns a copy made under the lock, so the caller holds no reference to a string that another
// thread may write.
std::string PlaceholderConsoles::boothConsoleParkinglotId() const {
    std::lock_guard lock(m_mutex);
    return m_boothParkinglotId;
}

void PlaceholderConsoles::openOfflineConsole() {
    if (m_openOffline) {
        m_openOffline();
        return;
    }
    // The device list is read here, on the calling thread; the screen thread receives finished
    // lines.
    showOnScreen(m_offline, kOfflineTitle, offlineConsoleSummary(readDeviceListFile(m_currentFolder)));
}

} // namespace corvel
