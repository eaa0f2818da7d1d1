// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/tool_context.h"

#include "tool/tool_texts.h"

#include <charconv>
#include <future>

namespace corvel {

// Holds the state the tool's parts share and sends their camera library calls to workers. The
// first call joins all three library sessions, and leaving them is final. A Call object travels
// with each queued function, so waitForCalls() covers work not yet begun. Results come back to the
// engine, which alone edits the view and publishes it. The constructor reads the code page from
// the settings member, declared before codePage, because the parameter has been moved from by
// then.
ToolContext::ToolContext(Scheduler& scheduler_, Prompter& prompter_, ToolViewModel& view,
                         WorkerPool& workers_, CameraLibraries& libraries_, TDemoFun_Unit& netUnit_,
                         ProgramSettings settings_, Folders folders_)
    : scheduler(scheduler_), prompter(prompter_), workers(workers_), libraries(libraries_),
      vz(libraries_.vz()), net(libraries_.net()), netUnit(netUnit_), settings(std::move(settings_)),
      folders(std::move(folders_)), codePage(settings.systemCodePage), servalue(tool_texts::kServalueInitial),
      node(tool_texts::kNodeInitial), m_view(view), m_sessions(std::make_shared<ToolSessions>(libraries_)) {}

bool ToolSessions::join() {
    const std::lock_guard lock(m_mutex);
    if (m_left) {
        return false;
    }
    // m_vz stands for all three handles, since they are acquired and released together under the
    // lock.
    if (!m_vz) {
        m_vz = m_libraries.vzSession().acquire();
        m_net = m_libraries.netSession().acquire();
        m_ipg = m_libraries.ipgSession().acquire();
    }
    return true;
}

void ToolSessions::leave() {
    const std::lock_guard lock(m_mutex);
    // Makes later joins fail, so a call still queued behind the close cannot take the sessions
    // again.
    m_left = true;
    m_ipg.reset();
    m_net.reset();
    m_vz.reset();
}

bool ToolSessions::joined() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_vz);
}

ToolSessions::Call::Call(std::shared_ptr<ToolSessions> sessions) : m_sessions(std::move(sessions)) {
    const std::lock_guard lock(m_sessions->m_mutex);
    ++m_sessions->m_calls;
}

ToolSessions::Call::~Call() {
    const std::lock_guard lock(m_sessions->m_mutex);
    --m_sessions->m_calls;
    // m_sessions is released after this body, so the mutex outlives the guard even if this was the
    // last holder.
    m_sessions->m_idle.notify_all();
}

void ToolSessions::waitForCalls() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_calls == 0; });
}

void ToolContext::joinLibraries() {
    // A Call cannot be copied; the shared_ptr lets the lambda be copied, and the count drops when
    // the last copy goes.
    auto call = std::make_shared<ToolSessions::Call>(m_sessions);
    workers.submit([sessions = m_sessions, call](const WorkerPool::Delivery&) { sessions->join(); });
}

bool ToolContext::leaveLibraries(std::function<void()> last, std::chrono::milliseconds bound) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    auto call = std::make_shared<ToolSessions::Call>(m_sessions);
    workers.submit([sessions = m_sessions, call, last = std::move(last), done](const WorkerPool::Delivery&) {
        // Skipped when no session was joined, as last would then call an uninitialised library.
        if (last && sessions->joined()) {
            last();
        }
        sessions->leave();
        done->set_value();
    });
    if (ended.wait_for(bound) != std::future_status::ready) {
        return false;
    }
    try {
        ended.get();
        return true;
    } catch (const std::future_error&) {
        // The pool had stopped: nobody will leave the sessions but the window's end.
        m_sessions->leave();
        return false;
    }
}

void ToolContext::setError(const std::string& text) {
    // Does not publish; SelectedDeviceHandle, for one, does so right afterwards.
    m_view.edit().errorTxt = text;
}

ErrorLineSink ToolContext::errorLine() {
    // The sink captures this, so it must not outlive the context.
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
        // Text that is no number counts as 0 and, like "0", leads on to the open by IP.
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
        // The error text travels back with the handle because only the engine may write the view.
        std::optional<std::string> failure;
        const int handle =
            OpenVzCamera(*library, ip, password, [&failure](const std::string& text) { failure = text; });
        return std::make_pair(handle, failure);
    };
    const auto opened = co_await libraryCall(std::move(open));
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
    // from_chars accepts a minus but no plus, so the plus is skipped; the check after it keeps
    // "+-5" from reading as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars stops at the first foreign character: "12a" yields 12 with end short of last, and
    // is refused.
    if (digits.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

} // namespace corvel
