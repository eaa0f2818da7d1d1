// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/tool_context.h"

#include "tool/tool_texts.h"

#include <charconv>

namespace corvel {

ToolContext::ToolContext(Scheduler& scheduler_, Prompter& prompter_, ToolViewModel& view,
                         WorkerPool& workers_, CameraLibraries& libraries_, TDemoFun_Unit& netUnit_,
                         ProgramSettings settings_, Folders folders_)
    : scheduler(scheduler_), prompter(prompter_), workers(workers_), libraries(libraries_),
      vz(libraries_.vz()), net(libraries_.net()), netUnit(netUnit_), settings(std::move(settings_)),
      folders(std::move(folders_)), codePage(settings.systemCodePage), servalue(tool_texts::kServalueInitial),
      node(tool_texts::kNodeInitial), m_view(view) {}

void ToolContext::setError(const std::string& text) {
    m_view.edit().errorTxt = text;
}

ErrorLineSink ToolContext::errorLine() {
    return [this](const std::string& text) { setError(text); };
}

void ToolContext::publish() {
    ToolView& v = m_view.edit();
    v.DeviceList = grid.cells();
    v.currentRow = grid.currentRow();
    v.devmodel = grid.devmodel();
    m_view.publish();
}

Task<int> ToolContext::SelectedDeviceHandle() {
    const std::string& id = current(kColHandle);
    if (!trimmed(id).empty()) {
        const int handle = gridInteger(id).value_or(0);
        if (handle != 0) {
            co_return handle;
        }
    }
    const std::string ip = current(kColIp);
    if (trimmed(ip).empty()) {
        co_return 0;
    }
    // An unreachable camera takes the library's whole connect time to fail.
    auto open = [library = &vz, ip, password = settings.vzLoginPassword] {
        std::optional<std::string> failure;
        const int handle =
            OpenVzCamera(*library, ip, password, [&failure](const std::string& text) { failure = text; });
        return std::make_pair(handle, failure);
    };
    const auto opened = co_await workers.run(std::move(open));
    if (opened.second) {
        setError(*opened.second);
    }
    publish();
    co_return opened.first;
}

std::string cameraText(const std::string& bytes, const CodePage& codePage) {
    if (isValidUtf8(bytes)) {
        return bytes;
    }
    try {
        return codePage.toUtf8(bytes);
    } catch (const CodePageError&) {
        std::string text;
        for (const char c : bytes) {
            text += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        }
        return text;
    }
}

std::optional<int> gridInteger(const std::string& text) {
    const std::string digits = trimmed(text);
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (digits.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

} // namespace corvel
