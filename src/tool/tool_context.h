// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/folders.h"
#include "app/program_settings.h"
#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "cloud/line_text.h"
#include "devices/camera_libraries.h"
#include "devices/tdemofun_unit.h"
#include "devices/vz_camera.h"
#include "devices/vz_library.h"
#include "platform/code_page.h"
#include "tool/device_grid.h"
#include "tool/tool_view.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvel {

/// The tool window's hold on the libraries it drives (Vz, NetSDK, ice_ipgsdk), shared with the
/// workers that call them: the first library call joins the sessions (so no call finds its library
/// uninitialised, whichever comes first), the window's close leaves them. Thread-safe.
class ToolSessions {
public:
    explicit ToolSessions(CameraLibraries& libraries) : m_libraries(libraries) {}

    /// Joins the sessions unless joined already; false once left (the call should do nothing).
    bool join();
    /// Leaves them (a library is cleaned up when the window was its last user); none is joined again.
    void leave();
    bool joined() const;

    /// One library call of the window, counted from when it is asked for until its function is
    /// gone (run or dropped).
    class Call {
    public:
        explicit Call(std::shared_ptr<ToolSessions> sessions);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        std::shared_ptr<ToolSessions> m_sessions;
    };
    /// Waits until no library call of the window is asked for or under way any more.
    void waitForCalls();

private:
    CameraLibraries& m_libraries;
    std::condition_variable m_idle;
    int m_calls = 0;
    mutable std::mutex m_mutex;
    bool m_left = false;
    LibrarySession::Handle m_vz;
    LibrarySession::Handle m_net;
    LibrarySession::Handle m_ipg;
};

/// The state the parts of the configuration tool share (the window's grid, hidden texts and
/// the libraries it drives) and the helpers they all use. Engine thread only, but for
/// libraryCall's functions, which run on a worker.
class ToolContext {
public:
    ToolContext(Scheduler& scheduler, Prompter& prompter, ToolViewModel& view, WorkerPool& workers,
                CameraLibraries& libraries, TDemoFun_Unit& netUnit, ProgramSettings settings,
                Folders folders);

    Scheduler& scheduler;
    Prompter& prompter;
    /// Where the cameras' calls (opens, uploads, reboots, searches) run, so the window stays live
    /// and, in a booth, the lanes with it.
    WorkerPool& workers;
    CameraLibraries& libraries;
    VzLibrary& vz;
    NetSdkLibrary& net;
    TDemoFun_Unit& netUnit;
    const ProgramSettings settings;
    const Folders folders;
    const CodePage codePage;

    DeviceGrid grid;
    /// The two choice boxes under the grid, as the operator last left them.
    std::string servalue;
    std::string node;

    /// Runs fn, calls of the camera libraries, on a worker, the window's sessions joined first; the
    /// awaiting task resumes on the engine with fn's result. Every library call of the tool goes
    /// through here: the engine never waits for a camera. After the window closed fn does not run
    /// and the result is a value-initialised R.
    template <typename Fn> auto libraryCall(Fn fn) {
        using R = std::invoke_result_t<Fn&>;
        auto call = std::make_shared<ToolSessions::Call>(m_sessions);
        return workers.run([sessions = m_sessions, call, fn = std::move(fn)]() mutable -> R {
            if (!sessions->join()) {
                return R{};
            }
            return fn();
        });
    }
    /// Joins the sessions on a worker without waiting (the window's creation).
    void joinLibraries();
    /// The window's close: last (a call such as stopping a search) and then the sessions' leave run
    /// on a worker, waited for at most bound. True when they ended in time; otherwise they go on by
    /// themselves on their worker.
    bool leaveLibraries(std::function<void()> last, std::chrono::milliseconds bound);
    bool librariesJoined() const { return m_sessions->joined(); }
    /// Waits until the window's library calls have ended: what they use must outlive them.
    void waitForLibraryCalls() { m_sessions->waitForCalls(); }

    /// Writes the error line.
    void setError(const std::string& text);
    ErrorLineSink errorLine();
    /// Hands the grid and the hidden texts to the screen.
    void publish();
    /// Asks the screen for one more IP window.
    void openNetCfg(NetCfgRequest request) { m_view.raise(std::move(request)); }
    ToolView& view() { return m_view.edit(); }

    /// A cell of the grid's current row.
    const std::string& current(int column) const { return grid.cell(grid.currentRow(), column); }

    /// The handle of the camera in the current row: its ID cell when that holds a non-zero number,
    /// else a Vz open of its IP on a worker (0 and the error line written when that fails), else 0.
    Task<int> SelectedDeviceHandle();

private:
    ToolViewModel& m_view;
    std::shared_ptr<ToolSessions> m_sessions;
};

/// Texts a camera library hands over (serials, MACs) in UTF-8: as they are when already valid
/// UTF-8, else converted from the system code page (bytes it cannot read become "?").
std::string cameraText(const std::string& bytes, const CodePage& codePage);

/// A grid text as an integer, the way the tool reads its ID cells: blanks around it are ignored;
/// nothing when it is not an optionally signed decimal number that fits.
std::optional<int> gridInteger(const std::string& text);

} // namespace corvel
