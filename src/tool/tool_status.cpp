// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/tool_status.h"

#include <chrono>
#include <ctime>

namespace corvel {

// Fills the tool window's status lines and keeps its clock going. start() writes the folders,
// cloud addresses and code page, then a scheduler timer calls tick() each second until the
// destructor stops it. The time text comes from the function given to the constructor.
std::string localTimeText() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

ToolStatus::ToolStatus(Scheduler& scheduler, ToolViewModel& view, Folders folders, ProgramSettings settings,
                       WallClock wallClock)
    : m_scheduler(scheduler), m_view(view), m_folders(std::move(folders)), m_settings(std::move(settings)),
      m_wallClock(std::move(wallClock)) {}

ToolStatus::~ToolStatus() {
    // The timer's callback captures this, so it must stop first; 0 means start() was not called.
    if (m_timer) {
        m_scheduler.stopTimer(m_timer);
    }
}

void ToolStatus::start() {
    auto& v = m_view.edit();
    // Replaces the whole list, so lines added before start() are lost.
    v.status = {
        "程序目录: " + m_folders.program.string(),        "当前目录: " + m_folders.current.string(),
        "云平台账号地址: " + m_settings.cloudAccountBase, "云平台接口地址: " + m_settings.cloudApiBase,
        "系统代码页: " + m_settings.systemCodePage,
    };
    // Shows the facts and the time at once instead of a second later.
    tick();
    m_timer = m_scheduler.startTimer(std::chrono::seconds(1), [this] { tick(); });
}

void ToolStatus::addStatus(const std::string& line) {
    m_view.edit().status.push_back(line);
    m_view.publish();
}

void ToolStatus::setError(const std::string& text) {
    m_view.edit().errorTxt = text;
    m_view.publish();
}

void ToolStatus::tick() {
    m_view.edit().clock = m_wallClock();
    m_view.publish();
}

} // namespace corvel
