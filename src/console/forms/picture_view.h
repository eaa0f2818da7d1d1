// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "platform/code_page.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvel {

/// The picture path's placeholder: no picture.
inline constexpr const char* kNoImagePath = "imagePath";

/// What the picture view "图片查看" (TimageshowForm) shows: a recorded snapshot, the record's
/// plate, direction and camera serial, and the cloud's last record of that plate.
struct PictureViewState {
    bool visible = false;
    /// Changes at every opening, so a view already shown comes to the front again.
    unsigned showRevision = 0;
    std::string imagePath = kNoImagePath;
    /// The plate box. The window owns it while the operator types and takes it from here only
    /// when plateRevision changes.
    std::string plate;
    unsigned plateRevision = 0;
    std::string lane; ///< the record's direction, e.g. "出场"
    std::string id;   ///< the record's camera serial number
    // The cloud's last record of the plate.
    std::string intime;
    std::string outtime;
    std::string hour;
    std::string fee;
    std::string cartype;
    std::string expire;
};

using PictureViewModel = ViewModel<PictureViewState>;

/// Shown in place of a record's picture whose file is gone: the clean-up removes the oldest pictures
/// when the disk runs short or after the days to keep, and leaves the record.
inline constexpr const char* kPictureGoneText = "图片已不存在（已按磁盘空间或保存天数清理），记录仍保留";

/// kPictureGoneText when path names a picture file that does not exist, "" otherwise (no path, the
/// placeholder, or a file that is there).
std::string pictureGoneText(const std::string& path);

/// A plate the picture view asks the cloud about: longer than 6 bytes in the system code page (a
/// Chinese character counts two).
bool plateCounts(const std::string& plate, const CodePage& codePage);

/// The clear-space answer read for the attendant: nothing when the space counts as cleared,
/// otherwise what to show. The cloud's reply has no fixed form, so only a request that failed
/// ("操作失败") or an envelope whose code is not 0 (its message, or "操作失败" without one)
/// is a refusal.
std::optional<std::string> clearSpaceRefusal(bool requestFailed, const std::string& reply,
                                             const CodePage& codePage);

/// Asks the cloud at url to clear the plate's space and reads the answer as clearSpaceRefusal does;
/// an error status is also shown as the transport shows one.
Task<std::optional<std::string>> requestClearSpace(CloudTransport& transport, const SessionHolder& sessions,
                                                   std::string url, std::string plate, int timeoutMs,
                                                   CodePage codePage);

/// The picture view's logic: one view, reused for every opening. Opening it loads the cloud's last
/// record of a plate that counts; its two commands ask the cloud to clear the plate's space and to
/// open the exit barrier for it. A reply that is empty or not the expected envelope changes no
/// label. Engine thread.
class PictureView {
public:
    struct Ports {
        Scheduler& scheduler;
        CloudTransport& transport;
        SessionHolder& sessions;
        Prompter& prompter;
        /// The cloud opened the exit barrier for the plate at the camera with this serial
        /// ("远程免费放行" took).
        std::function<void(const std::string& plate, const std::string& sn)> releasedByHand = {};
    };
    struct Settings {
        std::string cloudApiBase;
        std::string systemCodePage = "GBK";
    };

    PictureView(Ports ports, Settings settings);
    ~PictureView();
    PictureView(const PictureView&) = delete;
    PictureView& operator=(const PictureView&) = delete;

    PictureViewModel& view() { return m_view; }

    /// The console's record grid: the record's picture, plate, camera serial and direction.
    void openRecord(const std::string& photo, const std::string& plate, const std::string& sn,
                    const std::string& paction);
    /// The records window and the console's pictures: only the picture changes; the plate,
    /// direction and serial stay those of the last opening from the grid.
    void openPicture(const std::string& photo);
    void plateEdited(const std::string& text);
    /// A click by control name: "feeok" ("清除占位"), "Panel2" ("远程免费放行"), anything else
    /// closes the view ("关闭" and the window's own close button).
    void command(const std::string& control);

    /// "清除占位".
    void feeokClick();
    /// "远程免费放行".
    void Panel2Click();
    /// "关闭": hides the view.
    void Panel1Click();

    /// The request for the plate's last record and what its reply fills.
    Task<void> loadLastRecord(std::string plate);
    Task<void> clearSpace(std::string plate);
    Task<void> remoteFreeRelease(std::string plate, std::string sn);

    /// The console closes: requests under way end without a word.
    void close() { m_tasks.cancelAll(); }
    /// Tasks not yet ended (tests wait for 0).
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    void show();

    Ports m_ports;
    Settings m_settings;
    CodePage m_codePage;
    PictureViewModel m_view;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

} // namespace corvel
