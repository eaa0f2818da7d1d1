// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "app/view_model.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "console/payment/followed_exit.h"
#include "console/payment/released_passages.h"
#include "console/shell/console_lanes.h"
#include "platform/code_page.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvel {

/// One "收费确认" window: a charged exit the attendant may release by hand while it is polled.
struct ExitPopupView {
    int formname = 0; ///< creation number, the pop-up's identity
    bool visible = true;
    std::string formtitle; ///< the lane's name
    std::string plate;
    std::string hour;
    std::string amount;
    std::string inTime;
    std::string remainTime = "200";
    std::string netstatus = "OK";
    std::string outfeeIdc; ///< the lane number
    std::string sn;
    std::string inoutidc;
    std::string parkinglotId;
    std::string hidesec = "10";
    int left = 10;
    int top = 616;
    /// A release of this pop-up is under way: its buttons grey out.
    bool busy = false;
    bool operator==(const ExitPopupView&) const = default;
};

/// "车辆需二次确认工单": made with the console, shown again for each confirmation.
struct HallPopupView {
    bool visible = false;
    unsigned showRevision = 0;
    std::string plate;
    std::string hour;
    std::string amount;
    std::string inTime;
    std::string sn;
    std::string parkinglotId;
    bool busy = false;
    bool operator==(const HallPopupView&) const = default;
};

struct PopupsView {
    std::vector<ExitPopupView> exits; ///< open exit pop-ups, oldest first (hidden ones too)
    HallPopupView hall;
};
using PopupsViewModel = ViewModel<PopupsView>;

/// Follows charged exits until the cloud reports them paid and lets the car out: the console's
/// follow-up (InoutTimer), the order follow-up (OrderTime), the exit pop-ups and the hall pop-up,
/// and the shift total. Every timer is a Scheduler timer; each poll is awaited, and a timer whose
/// poll is still out skips its request rather than stacking another one. A passage is released at
/// most once, whichever of the follow-up, a pop-up or a cash release sees it first. Engine thread.
class PaymentFollowUp {
public:
    struct Ports {
        Scheduler& scheduler;
        CloudTransport& transport;
        SessionHolder& sessions;
        Prompter& prompter;
        PopupsViewModel& popups;
        /// The paid-exit sequence of a lane (barrier, board, labels). Awaited, so that an error
        /// in it reaches the follow-up that ran it.
        std::function<Task<void>(const std::string& plate, int lane)> showPaidExit;
        /// A barrier command for a lane (0 open, 1 close).
        std::function<void(int lane, int action)> gateCommand;
        /// Writes the fee label of a lane.
        std::function<void(int lane, const std::string& text)> setFeeLabel;
        /// Writes allamount.
        std::function<void(const std::string& text)> setAllAmount;
        /// Refreshes the clock label, as the console's clock tick does.
        std::function<void()> refreshClock;
        /// The setting "显示值班金额" is ticked.
        std::function<bool()> showzbamount;
        /// The account typed on the login screen.
        std::function<std::string()> operatorAccount;
        /// A car let out for the shift report: kind is shift_kinds::kOnline, kCash or kFree, the
        /// amount as the cloud or the pop-up gave it ("" when the follow-up does not know it).
        std::function<void(const char* kind, int lane, const std::string& plate, const std::string& amount)>
            shiftEvent = {};
    };
    struct Settings {
        std::string cloudApiBase;
        std::string systemCodePage = "GBK";
    };

    PaymentFollowUp(Ports ports, Settings settings, std::vector<ConsoleLane> lanes);
    ~PaymentFollowUp();
    PaymentFollowUp(const PaymentFollowUp&) = delete;
    PaymentFollowUp& operator=(const PaymentFollowUp&) = delete;

    FollowedExit& followed() { return m_followed; }
    const FollowedExit& followed() const { return m_followed; }

    /// InoutTimer, 1500 ms: the console follow-up of the followed exit.
    void startInoutTimer();
    void stopInoutTimer();
    bool inoutTimerRunning() const { return m_inoutTimer != 0; }
    /// OrderTime, 2000 ms: the order follow-up.
    void startOrderTime();
    void stopOrderTime();
    bool orderTimeRunning() const { return m_orderTimer != 0; }

    /// A release by hand of a followed exit (the fee tab's "收费放行") claims its passage first, so
    /// that no other road lets the car out as well; false when it was let out already. A passage
    /// without an id cannot be told from another and is always granted.
    bool claimRelease(const std::string& inoutId);
    /// The claimed release did not happen (the cloud refused the charge): it may be let out later.
    void dropClaim(const std::string& inoutId);
    /// The exit was let out by hand: the console follow-up stops polling for it.
    void releasedByHand(const FollowedExit& exit);

    /// Opens an exit pop-up for a charged exit; it follows that exit, and that exit only.
    void ShowGatePopup(const std::string& sn, const std::string& amount, const std::string& plate,
                       const std::string& inTime, const std::string& hour, const std::string& inoutId,
                       int lane);
    /// "现金放行" of the pop-up with this creation number.
    void cashRelease(int formname);
    /// "免费放行" of the pop-up.
    void freeRelease(int formname);
    /// "X" of the pop-up.
    void closePopup(int formname) { CloseOrHidePopup(formname); }

    /// Fills and shows the hall pop-up.
    Task<void> QueryHallPopup(std::string sn, std::string amount, std::string plate, std::string inTime,
                              std::string hour, std::string inoutId);
    /// "确认放行" of the hall pop-up.
    void hallRelease();
    /// A click on allamount: the shift total.
    void RefreshWorkerAmount();

    /// Tasks not yet ended (tests wait for 0).
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    struct Popup;

    void InoutTimerTick();
    Task<void> pollFollowedExit(FollowedExit polled);
    void OrderTimeTick();
    Task<void> pollOrder(FollowedExit polled);
    void popupTick(int formname);
    Task<void> pollPopup(int formname);
    Task<void> cashReleaseTask(int formname);
    Task<void> freeReleaseTask(int formname);
    Task<void> hallReleaseTask();
    Task<void> refreshWorkerAmountTask();
    void CloseOrHidePopup(int formname);
    void shiftEvent(const char* kind, int lane, const std::string& plate, const std::string& amount);
    void hiddenTick(int formname);

    /// The lane's record is an exit lane (action exactly 1).
    bool isExitLane(int lane) const;
    /// Runs the paid-exit sequence unless the passage was let out already; true when it ran.
    Task<bool> releaseOnce(std::string inoutId, std::string plate, int lane, std::string amount);
    bool closegateSet() const;
    /// Posts an object-form body built from the session's token and car-park id plus extra.
    Task<std::string> post(std::string path, std::map<std::string, std::string> extra, int timeoutMs);
    Popup* popup(int formname);
    ExitPopupView* popupView(int formname);
    void publishPopups();

    Ports m_ports;
    Settings m_settings;
    CodePage m_codePage;
    std::vector<ConsoleLane> m_lanes;
    FollowedExit m_followed;
    TimerId m_inoutTimer = 0;
    TimerId m_orderTimer = 0;
    bool m_inoutPolling = false;
    bool m_orderPolling = false;
    int m_popupCounter = 0;
    std::map<int, std::unique_ptr<Popup>> m_popupState;
    /// Passages let out, so that a second road to the same car opens nothing and tells the
    /// cloud nothing.
    ReleasedPassages m_released;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

/// The body of "/parkinglotapi/manualdoout": members in name order, not escaped, in the system
/// code page, except the plate, which goes out as its UTF-8 bytes.
std::string manualDoOutBody(const Session& session, const std::string& plate, const std::string& amount,
                            const std::string& op, const CodePage& codePage);

/// An object-form body: a compact JSON object of text members in name order, non-ASCII escaped.
std::string objectFormBody(const std::map<std::string, std::string>& members);

/// Sends to url an object-form body of the session's "token" and "parkinglotId" and the extra
/// members, and gives the outcome as it came, for a caller that must tell a failed request from
/// an empty reply. Shows nothing; CloudTransport::replyOf does that.
Task<HttpOutcome> sendObjectForm(CloudTransport& transport, const SessionHolder& sessions, std::string url,
                                 std::map<std::string, std::string> extra, int timeoutMs);

/// Posts to url an object-form body of the session's "token" and "parkinglotId" and the extra
/// members: the reply, or "" on any failure.
Task<std::string> postObjectForm(CloudTransport& transport, const SessionHolder& sessions, std::string url,
                                 std::map<std::string, std::string> extra, int timeoutMs);

/// The literal barrier body {"token":"T","sn":"S","status":N}, assembled as text.
std::string literalGateBody(const std::string& token, const std::string& sn, int status);

} // namespace corvel
