// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/payment/payment_follow_up.h"

#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "cloud/reply.h"
#include "store/shift_report.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace corvel {
namespace {

// Watches exits until they are paid and then lets the car out, both for the one exit the console
// follows and for a set of exit pop-ups. Timer ticks start polling coroutines, guarded by flags so
// that requests of one kind do not overlap. A poll that sees a payment goes through releaseOnce,
// and m_released, keyed by passage id, is shared with the cash and free releases so that one
// passage is not released twice. A pop-up lives in two halves, timers in m_popupState and visible
// fields in the popups view, joined by formname. Coroutines look both up again after a co_await,
// because the pop-up may have closed meanwhile.
constexpr auto kInoutInterval = std::chrono::milliseconds(1500);
constexpr auto kOrderInterval = std::chrono::milliseconds(2000);
constexpr auto kHiddenInterval = std::chrono::seconds(1);
// Much longer than the poll intervals: at 1500 ms several ticks can pass during one slow request,
// and the polling flags make those ticks skip.
constexpr int kRequestTimeoutMs = 10000;
constexpr int kHallGateTimeoutMs = 5000;

constexpr const char* kInoutDetailPath = "/parkinglotapi/inoutdetail";
constexpr const char* kOrderDetailPath = "/parkinglotapi/orderdetail";
constexpr const char* kHallPopPath = "/parkinglotapi/hallpop";
constexpr const char* kWorkerAmountPath = "/parkinglotapi/getworkeramount";
constexpr const char* kManualDoOutPath = "/parkinglotapi/manualdoout";
constexpr const char* kGatePath = "/parkinglotapi/gate";

constexpr const char* kInfoPrefix = "信息：";
constexpr const char* kPaid = "已支付";
constexpr const char* kPaidAndLeft = "已支付出场";
constexpr const char* kDone = "操作成功";
constexpr const char* kFailed = "操作失败";
constexpr const char* kHallReleased = "放行成功";

constexpr int kCodeOk = 0;
// In an inoutdetail reply this ends the polling although no payment was seen.
constexpr int kCodeNoLongerFollowed = 100;
// In an orderdetail reply this stops the order timer without any further step.
constexpr int kCodeStopOrder = 200;
constexpr int kPaidStatus = 2;

/// A label's number the way the windows read one: anything but a whole decimal number is 0.
int labelNumber(const std::string& text) {
    int value = 0;
    // from_chars skips no blanks and accepts no plus sign, and the end check rejects trailing
    // text: "12" gives 12 and "-1" gives -1, while "", " 12", "+3" and "12s" give 0. A number too
    // large for int gives 0 as well.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

} // namespace

// The half of an exit pop-up that the view does not show. The key of m_popupState equals the
// formname of its ExitPopupView, and CloseOrHidePopup removes both halves together.
struct PaymentFollowUp::Popup {
    int lane = 0;
    std::string plate;
    /// The passage it follows; cleared once it no longer needs following.
    std::string inoutId;
    /// The passage it was opened for, which identifies the car even after inoutId is cleared.
    std::string passage;
    // For both timers 0 means none is running, so a stopped timer has to be set back to 0.
    TimerId pollTimer = 0;
    TimerId hiddenTimer = 0;
    // Set while a pollPopup task is out, so a slow reply does not pile up requests.
    bool polling = false;
};

PaymentFollowUp::PaymentFollowUp(Ports ports, Settings settings, std::vector<ConsoleLane> lanes)
    : m_ports(std::move(ports)), m_settings(std::move(settings)), m_codePage(m_settings.systemCodePage),
      m_lanes(std::move(lanes)) {}

// The timer callbacks capture this, so the console, order and pop-up timers are stopped before the
// members go.
PaymentFollowUp::~PaymentFollowUp() {
    m_tasks.cancelAll();
    stopInoutTimer();
    stopOrderTime();
    for (auto& [formname, state] : m_popupState) {
        m_ports.scheduler.stopTimer(state->pollTimer);
        m_ports.scheduler.stopTimer(state->hiddenTimer);
    }
}

// Lanes count from 1 while m_lanes counts from 0. The range check comes first, so lane 0 (none) or
// a lane beyond the list gives false without touching the vector; callers rely on this before they
// index it themselves.
bool PaymentFollowUp::isExitLane(int lane) const {
    return lane >= 1 && lane <= static_cast<int>(m_lanes.size()) &&
           m_lanes[static_cast<std::size_t>(lane - 1)].record.action == 1;
}

// Without a login this is false, so the polls go on.
bool PaymentFollowUp::closegateSet() const {
    const auto session = m_ports.sessions.session();
    return session && session->closegate() == "1";
}

// True when this call released the car, false when the passage was already claimed. The arguments
// are taken by value because they must outlive the caller's state across the co_await.
Task<bool> PaymentFollowUp::releaseOnce(std::string inoutId, std::string plate, int lane,
                                        std::string amount) {
    // The id is claimed before showPaidExit suspends, so a second poll of the same passage, from
    // the console or a pop-up, stops here. An empty id cannot be recorded and passes.
    if (!inoutId.empty() && !m_released.insert(inoutId)) {
        co_return false;
    }
    co_await m_ports.showPaidExit(plate, lane);
    shiftEvent(shift_kinds::kOnline, lane, plate, amount);
    co_return true;
}

void PaymentFollowUp::shiftEvent(const char* kind, int lane, const std::string& plate,
                                 const std::string& amount) {
    // The port may be left empty; calling an empty std::function would throw.
    if (m_ports.shiftEvent) {
        m_ports.shiftEvent(kind, lane, plate, amount);
    }
}

// True when the caller may go on to release. A successful claim must be followed by dropClaim if
// the release fails, or the passage stays blocked.
bool PaymentFollowUp::claimRelease(const std::string& inoutId) {
    return inoutId.empty() || m_released.insert(inoutId);
}

void PaymentFollowUp::dropClaim(const std::string& inoutId) {
    m_released.erase(inoutId);
}

void PaymentFollowUp::releasedByHand(const FollowedExit& exit) {
    // Lane and passage are both compared because a newer exit may have taken over during the
    // charge; its timer must keep running.
    if (m_followed.payLane == exit.payLane && m_followed.payInoutId == exit.payInoutId) {
        stopInoutTimer();
    }
}

Task<std::string> PaymentFollowUp::post(std::string path, std::map<std::string, std::string> extra,
                                        int timeoutMs) {
    return postObjectForm(m_ports.transport, m_ports.sessions, m_settings.cloudApiBase + path,
                          std::move(extra), timeoutMs);
}

// --- console follow-up -------------------------------------------------------------------------

void PaymentFollowUp::startInoutTimer() {
    // Does nothing while a timer exists, so repeated starts neither add a second timer nor reset
    // the interval.
    if (m_inoutTimer == 0) {
        m_inoutTimer = m_ports.scheduler.startTimer(kInoutInterval, [this] { InoutTimerTick(); });
    }
}

void PaymentFollowUp::stopInoutTimer() {
    m_ports.scheduler.stopTimer(m_inoutTimer);
    // The zero lets startInoutTimer start a new timer later.
    m_inoutTimer = 0;
}

// The clock is refreshed even when no exit is followed, so this call has to stay ahead of the
// early returns.
void PaymentFollowUp::InoutTimerTick() {
    m_ports.refreshClock();
    if (m_followed.payLane == 0) {
        return;
    }
    // With closegate set the passage id is dropped, and the check below then skips the poll. The
    // lane and plate stay as they are.
    if (closegateSet()) {
        m_followed.payInoutId.clear();
    }
    if (!isExitLane(m_followed.payLane) || m_followed.payInoutId.empty() || m_inoutPolling) {
        return;
    }
    m_inoutPolling = true;
    // The task gets its own copy of the followed exit, since m_followed may be overwritten before
    // the reply arrives. The flag is set before the spawn and cleared by the completion callback.
    m_tasks.spawn(m_ports.scheduler, pollFollowedExit(m_followed), [this] { m_inoutPolling = false; });
}

Task<void> PaymentFollowUp::pollFollowedExit(FollowedExit polled) {
    try {
        std::map<std::string, std::string> extra{{"inoutid", polled.payInoutId}};
        const std::string reply = co_await post(kInoutDetailPath, std::move(extra), kRequestTimeoutMs);
        if (!isEnvelopeReply(reply)) {
            co_return;
        }
        const auto json = parseReply(reply, m_codePage);
        if (!json) {
            co_return;
        }
        const auto code = intAt(*json, "code");
        const bool paid = code == kCodeOk && intAt(*json, "data.pstatus") == kPaidStatus;
        // An unpaid passage simply waits for the next tick. Going on means either a payment or
        // code 100, and the latter ends the following without opening anything.
        if (code != kCodeNoLongerFollowed && !paid) {
            co_return;
        }
        if (paid && !polled.payPlate.empty() && polled.payLane > 0) {
            // The car polled for is let out even when a newer exit took its place meanwhile.
            co_await releaseOnce(polled.payInoutId, polled.payPlate, polled.payLane, "");
        }
        // Checked after the release has suspended: if a newer exit is followed by now, clearing it
        // would lose that car.
        if (m_followed.payInoutId == polled.payInoutId && m_followed.payLane == polled.payLane) {
            m_followed.clear();
            stopInoutTimer();
        }
    } catch (const std::exception& error) {
        // A failed poll stops the timer, so the message is not repeated at every interval;
        // startInoutTimer has to be called to resume.
        stopInoutTimer();
        m_ports.prompter.message(std::string(kInfoPrefix) + error.what());
    }
}

// --- order follow-up ---------------------------------------------------------------------------

void PaymentFollowUp::startOrderTime() {
    if (m_orderTimer == 0) {
        m_orderTimer = m_ports.scheduler.startTimer(kOrderInterval, [this] { OrderTimeTick(); });
    }
}

void PaymentFollowUp::stopOrderTime() {
    m_ports.scheduler.stopTimer(m_orderTimer);
    m_orderTimer = 0;
}

void PaymentFollowUp::OrderTimeTick() {
    // The isExitLane check also protects pollOrder, which indexes m_lanes with this lane.
    if (m_followed.payLane == 0 || !isExitLane(m_followed.payLane) || m_followed.payInoutId.empty() ||
        m_orderPolling) {
        return;
    }
    m_orderPolling = true;
    m_tasks.spawn(m_ports.scheduler, pollOrder(m_followed), [this] { m_orderPolling = false; });
}

Task<void> PaymentFollowUp::pollOrder(FollowedExit polled) {
    std::map<std::string, std::string> extra{{"inoutid", polled.payInoutId}};
    const std::string reply = co_await post(kOrderDetailPath, std::move(extra), kRequestTimeoutMs);
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    if (!json) {
        co_return;
    }
    const auto code = intAt(*json, "code");
    if (code == kCodeStopOrder) {
        stopOrderTime();
        co_return;
    }
    // The plate must match as well as the paid status, so an order for another car does not count
    // as payment for this one.
    if (code != kCodeOk || intAt(*json, "data.pay_status") != kPaidStatus ||
        textAt(*json, "data.car_license_plate") != polled.payPlate) {
        co_return;
    }
    // Stopped before the next step, so no later tick repeats the label or opens the hall pop-up
    // again while its query is out.
    stopOrderTime();
    // Kind 1 already shows a fee, so its lane label just gets the paid text. Other kinds go to the
    // hall pop-up, where the operator confirms the release.
    if (polled.payKind == 1) {
        m_ports.setFeeLabel(polled.payLane, polled.payPlate + kPaidAndLeft);
        co_return;
    }
    // In range because OrderTimeTick has checked the lane before starting this task.
    const std::string sn = m_lanes[static_cast<std::size_t>(polled.payLane - 1)].record.sn;
    // Entry time and parking time are not passed from the order, so they stay blank unless the
    // hallpop reply supplies them.
    co_await QueryHallPopup(sn, textAt(*json, "data.fee_total"), textAt(*json, "data.car_license_plate"), "",
                            "", textAt(*json, "data.parking_in_out_id"));
}

// --- hall pop-up -------------------------------------------------------------------------------

Task<void> PaymentFollowUp::QueryHallPopup(std::string sn, std::string amount, std::string plate,
                                           std::string inTime, std::string hour, std::string inoutId) {
    std::map<std::string, std::string> extra{{"inoutid", inoutId}, {"formType", "json"}};
    const std::string reply = co_await post(kHallPopPath, std::move(extra), kRequestTimeoutMs);
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    // The reply replaces the four values together, and only when it carries an hour. Otherwise the
    // pop-up still opens with what the caller passed.
    if (json && intAt(*json, "code") == kCodeOk && !textAt(*json, "data.hour").empty()) {
        hour = textAt(*json, "data.hour");
        plate = textAt(*json, "data.plate");
        inTime = textAt(*json, "data.inTime");
        amount = textAt(*json, "data.amount");
    }
    const auto session = m_ports.sessions.session();
    // Taken after the co_await, so the reference is not held while the task is suspended.
    HallPopupView& hall = m_ports.popups.edit().hall;
    hall.plate = plate;
    hall.hour = hour;
    hall.inTime = inTime;
    hall.amount = amount;
    hall.sn = sn;
    hall.parkinglotId = session ? session->id() : std::string();
    hall.visible = true;
    // Raised on each showing, so a second car changes the view even if the hall pop-up is already
    // visible.
    ++hall.showRevision;
    m_ports.popups.publish();
}

void PaymentFollowUp::hallRelease() {
    HallPopupView& hall = m_ports.popups.edit().hall;
    // Refuses a click while a release is out or the pop-up is closed. busy is set before the
    // spawn, and the completion callback clears it.
    if (hall.busy || !hall.visible) {
        return;
    }
    hall.busy = true;
    m_ports.popups.publish();
    m_tasks.spawn(m_ports.scheduler, hallReleaseTask(), [this] {
        m_ports.popups.edit().hall.busy = false;
        m_ports.popups.publish();
    });
}

Task<void> PaymentFollowUp::hallReleaseTask() {
    const auto session = m_ports.sessions.session();
    const std::string token = session ? session->token() : std::string();
    // Unlike freeReleaseTask, this sends status as a number, with the token and serial and no
    // plate.
    std::string body = literalGateBody(token, m_ports.popups.current().hall.sn, 0);
    try {
        body = m_codePage.fromUtf8(body);
    } catch (const CodePageError&) {
        // A serial the code page cannot hold goes out as it is rather than not at all.
    }
    const std::string url = m_settings.cloudApiBase + kGatePath;
    const std::string reply = co_await m_ports.transport.HttpRequest(url, body, kHallGateTimeoutMs);
    if (reply == "1") {
        m_ports.prompter.message(kHallReleased);
        // Not published here: the completion callback in hallRelease publishes this change
        // together with busy. After another reply the pop-up stays visible, so the operator can
        // try again.
        m_ports.popups.edit().hall.visible = false;
    }
}

// --- exit pop-ups ------------------------------------------------------------------------------

PaymentFollowUp::Popup* PaymentFollowUp::popup(int formname) {
    // The pointer is valid until CloseOrHidePopup erases the entry, so it must be looked up again
    // after a co_await.
    const auto found = m_popupState.find(formname);
    return found == m_popupState.end() ? nullptr : found->second.get();
}

// The result points into a vector that grows and shrinks as pop-ups open and close, so it must not
// be kept across a co_await.
ExitPopupView* PaymentFollowUp::popupView(int formname) {
    for (ExitPopupView& view : m_ports.popups.edit().exits) {
        if (view.formname == formname) {
            return &view;
        }
    }
    return nullptr;
}

void PaymentFollowUp::publishPopups() {
    m_ports.popups.publish();
}

void PaymentFollowUp::ShowGatePopup(const std::string& sn, const std::string& amount,
                                    const std::string& plate, const std::string& inTime,
                                    const std::string& hour, const std::string& inoutId, int lane) {
    const auto session = m_ports.sessions.session();
    ExitPopupView view;
    // The counter gives the pop-up its identity and moves on below, once the same number has been
    // taken for the state and its timer.
    view.formname = m_popupCounter;
    view.plate = plate;
    view.hour = hour;
    view.inTime = inTime;
    view.amount = amount;
    view.sn = sn;
    view.outfeeIdc = std::to_string(lane);
    view.inoutidc = inoutId;
    view.parkinglotId = session ? session->id() : std::string();
    if (lane >= 1 && lane <= static_cast<int>(m_lanes.size())) {
        view.formtitle = m_lanes[static_cast<std::size_t>(lane - 1)].record.laneName;
    }
    // Lanes 2 and 4 get their own positions; other lanes keep the defaults of ExitPopupView.
    if (lane == 2) {
        view.left = 300;
    } else if (lane == 4) {
        view.left = 800;
        view.top = 50;
    }
    auto state = std::make_unique<Popup>();
    state->lane = lane;
    state->plate = plate;
    // Both start as the same id: inoutId steers the polling and may be cleared, while passage
    // keeps identifying the car for the release.
    state->inoutId = inoutId;
    state->passage = inoutId;
    const int formname = m_popupCounter++;
    // The callback holds the number, not a pointer, so a tick for a pop-up already gone finds
    // nothing and returns.
    state->pollTimer =
        m_ports.scheduler.startTimer(kInoutInterval, [this, formname] { popupTick(formname); });
    m_popupState.emplace(formname, std::move(state));
    m_ports.popups.edit().exits.push_back(std::move(view));
    publishPopups();
}

void PaymentFollowUp::popupTick(int formname) {
    Popup* state = popup(formname);
    ExitPopupView* view = popupView(formname);
    if (!state || !view) {
        return;
    }
    // Counts ticks of 1500 ms, not seconds. With "2" the label goes to 1, 0 and -1, so the third
    // tick, after about 4.5 seconds, closes or hides the pop-up.
    const int remain = labelNumber(view->remainTime) - 1;
    view->remainTime = std::to_string(remain);
    publishPopups();
    if (remain < 0) {
        // The timer is stopped and zeroed before the close, because CloseOrHidePopup may erase the
        // state.
        m_ports.scheduler.stopTimer(state->pollTimer);
        state->pollTimer = 0;
        CloseOrHidePopup(formname);
        return;
    }
    if (closegateSet()) {
        state->inoutId.clear();
    }
    // A release under way decides this car; a poll now could release it a second time.
    if (!isExitLane(state->lane) || state->inoutId.empty() || state->polling || view->busy) {
        return;
    }
    // The callback looks the pop-up up again, since it can be closed while its poll is out.
    state->polling = true;
    m_tasks.spawn(m_ports.scheduler, pollPopup(formname), [this, formname] {
        if (Popup* still = popup(formname)) {
            still->polling = false;
        }
    });
}

Task<void> PaymentFollowUp::pollPopup(int formname) {
    std::string reply;
    // Used only up to the co_await below, because the pop-up may be erased while the request is
    // out.
    const Popup* asked = popup(formname);
    if (!asked) {
        co_return;
    }
    try {
        std::map<std::string, std::string> extra{{"inoutid", asked->inoutId}};
        reply = co_await post(kInoutDetailPath, std::move(extra), kRequestTimeoutMs);
    } catch (const std::exception& error) {
        // With an empty reply the code below finds no JSON and returns; the poll timer keeps
        // running and tries again.
        reply.clear();
        m_ports.prompter.message(std::string(kInfoPrefix) + error.what());
    }
    Popup* state = popup(formname);
    ExitPopupView* view = popupView(formname);
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    // busy is tested again here: the operator may have started a cash or free release after this
    // poll was sent, and that release then decides.
    if (!state || !view || !json || view->busy) {
        co_return;
    }
    const auto code = intAt(*json, "code");
    // Clearing inoutId ends the polling, while passage stays for a later release by hand. The
    // countdown runs on the same timer and stops with it.
    if (code == kCodeNoLongerFollowed) {
        state->inoutId.clear();
        m_ports.scheduler.stopTimer(state->pollTimer);
        state->pollTimer = 0;
        co_return;
    }
    if (code != kCodeOk || intAt(*json, "data.pstatus") != kPaidStatus) {
        co_return;
    }
    view->netstatus = kPaid;
    publishPopups();
    // Stopped before the release suspends, so no tick can poll or count the pop-up down meanwhile.
    m_ports.scheduler.stopTimer(state->pollTimer);
    state->pollTimer = 0;
    if (!state->plate.empty() && state->lane > 0) {
        // Copied out first because the pop-up may be closed while releaseOnce is waiting. The
        // passage is used rather than inoutId, which can have been cleared during the request.
        const std::string passage = state->passage;
        const std::string plate = state->plate;
        const int lane = state->lane;
        const std::string amount = view->amount;
        try {
            co_await releaseOnce(passage, plate, lane, amount);
        } catch (const std::exception& error) {
            m_ports.prompter.message(std::string(kInfoPrefix) + error.what());
        }
        // The release may have taken a while: the pop-up may be gone.
        state = popup(formname);
        if (!state) {
            co_return;
        }
    }
    state->inoutId.clear();
    // The shift total is fetched again only when the console shows it.
    if (m_ports.showzbamount()) {
        RefreshWorkerAmount();
    }
    CloseOrHidePopup(formname);
}

void PaymentFollowUp::cashRelease(int formname) {
    ExitPopupView* view = popupView(formname);
    Popup* state = popup(formname);
    // A hidden pop-up still exists until its hide countdown ends, so visible is tested besides the
    // lookups.
    if (!view || !state || view->busy || !view->visible) {
        return;
    }
    if (!state->passage.empty() && m_released.contains(state->passage)) {
        // Already let out (the payment came in first): nothing to charge, nothing to open.
        CloseOrHidePopup(formname);
        return;
    }
    view->busy = true;
    publishPopups();
    // The callback clears busy only if the pop-up is still there, as a successful release may have
    // removed it.
    m_tasks.spawn(m_ports.scheduler, cashReleaseTask(formname), [this, formname] {
        if (ExitPopupView* still = popupView(formname)) {
            still->busy = false;
            publishPopups();
        }
    });
}

Task<void> PaymentFollowUp::cashReleaseTask(int formname) {
    // A full copy, so plate and amount stay those of the click even if the pop-up closes during
    // the request.
    const ExitPopupView view = *popupView(formname);
    const int lane = popup(formname)->lane;
    const std::string passage = popup(formname)->passage;
    // Claimed before the request: a payment seen meanwhile must not open the barrier as well.
    const bool claimed = passage.empty() || m_released.insert(passage);
    if (!claimed) {
        co_return;
    }
    bool released = false;
    try {
        const auto session = m_ports.sessions.session();
        const std::string body = manualDoOutBody(session ? *session : Session::placeholder(), view.plate,
                                                 view.amount, m_ports.operatorAccount(), m_codePage);
        const std::string url = m_settings.cloudApiBase + kManualDoOutPath;
        const std::string reply = co_await m_ports.transport.HttpRequest(url, body, kRequestTimeoutMs);
        const auto json = parseReply(reply, m_codePage);
        if (json && intAt(*json, "code") != kCodeOk) {
            m_ports.prompter.message(textAt(*json, "message"));
        } else if (json) {
            // Set before the barrier and the shift event: if a later step throws, the car counts
            // as released and its claim is kept.
            released = true;
            m_ports.gateCommand(lane, 0);
            shiftEvent(shift_kinds::kCash, lane, view.plate, view.amount);
            // Looked up again after the request. Stopping the poll timer also stops the countdown.
            if (Popup* state = popup(formname)) {
                m_ports.scheduler.stopTimer(state->pollTimer);
                state->pollTimer = 0;
            }
            m_ports.prompter.message(kDone);
            CloseOrHidePopup(formname);
        }
    } catch (const std::exception& error) {
        m_ports.prompter.message(std::string(kInfoPrefix) + error.what());
    }
    // Covers a refusal, an unreadable reply and an exception alike: without this the passage would
    // stay claimed, and neither a payment nor another click could release it.
    if (!released && !passage.empty()) {
        m_released.erase(passage);
    }
}

// Has the same busy guard as cashRelease, so the two buttons of a pop-up cannot run together.
void PaymentFollowUp::freeRelease(int formname) {
    ExitPopupView* view = popupView(formname);
    if (!view || view->busy || !view->visible) {
        return;
    }
    view->busy = true;
    publishPopups();
    m_tasks.spawn(m_ports.scheduler, freeReleaseTask(formname), [this, formname] {
        if (ExitPopupView* still = popupView(formname)) {
            still->busy = false;
            publishPopups();
        }
    });
}

Task<void> PaymentFollowUp::freeReleaseTask(int formname) {
    const ExitPopupView view = *popupView(formname);
    // Here status is text, "0", because the object form writes its members as strings.
    std::map<std::string, std::string> extra{{"plate", view.plate}, {"sn", view.sn}, {"status", "0"}};
    const std::string reply = co_await post(kGatePath, std::move(extra), kRequestTimeoutMs);
    Popup* state = popup(formname);
    if (!state) {
        co_return;
    }
    m_ports.scheduler.stopTimer(state->pollTimer);
    state->pollTimer = 0;
    if (reply == "1") {
        // Recording the passage makes a payment seen later by another poll find it already
        // released.
        if (!state->passage.empty()) {
            m_released.insert(state->passage);
        }
        shiftEvent(shift_kinds::kFree, state->lane, view.plate, "");
        m_ports.prompter.message(kDone);
    } else {
        m_ports.prompter.message(kFailed);
    }
    // Reads the state again by number; state may be dangling once this returns.
    CloseOrHidePopup(formname);
}

void PaymentFollowUp::CloseOrHidePopup(int formname) {
    Popup* state = popup(formname);
    ExitPopupView* view = popupView(formname);
    if (!state || !view) {
        return;
    }
    // A positive hidesec means hide first and remove later. With "0", a negative number or text
    // that is no number, the pop-up is removed at once.
    if (labelNumber(view->hidesec) > 0) {
        m_ports.scheduler.stopTimer(state->pollTimer);
        state->pollTimer = 0;
        // A second call while the pop-up is hidden must not start another countdown, or hidesec
        // would run down twice as fast.
        if (state->hiddenTimer == 0) {
            state->hiddenTimer =
                m_ports.scheduler.startTimer(kHiddenInterval, [this, formname] { hiddenTick(formname); });
        }
        view->visible = false;
        publishPopups();
        return;
    }
    // Both timers have to stop before the erase, because their ids are stored in the state it
    // destroys.
    m_ports.scheduler.stopTimer(state->pollTimer);
    m_ports.scheduler.stopTimer(state->hiddenTimer);
    m_popupState.erase(formname);
    auto& exits = m_ports.popups.edit().exits;
    std::erase_if(exits, [formname](const ExitPopupView& v) { return v.formname == formname; });
    publishPopups();
}

void PaymentFollowUp::hiddenTick(int formname) {
    Popup* state = popup(formname);
    ExitPopupView* view = popupView(formname);
    if (!state || !view) {
        return;
    }
    // Hiding with "3" gives 2, 1, 0 and -1 at one tick a second, so the pop-up is removed on the
    // fourth tick.
    const int left = labelNumber(view->hidesec) - 1;
    view->hidesec = std::to_string(left);
    if (left < 0) {
        m_ports.scheduler.stopTimer(state->hiddenTimer);
        state->hiddenTimer = 0;
        // hidesec is "-1" now, which labelNumber reads as negative, so this call removes the
        // pop-up instead of hiding it again.
        CloseOrHidePopup(formname);
    }
}

// --- shift total -------------------------------------------------------------------------------

void PaymentFollowUp::RefreshWorkerAmount() {
    m_tasks.spawn(m_ports.scheduler, refreshWorkerAmountTask());
}

Task<void> PaymentFollowUp::refreshWorkerAmountTask() {
    std::map<std::string, std::string> extra{{"formType", "json"}};
    const std::string reply = co_await post(kWorkerAmountPath, std::move(extra), kRequestTimeoutMs);
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    // A failed or refused query leaves the total shown so far unchanged.
    if (json && intAt(*json, "code") == kCodeOk) {
        m_ports.setAllAmount(textAt(*json, "data"));
    }
}

// --- bodies ------------------------------------------------------------------------------------

std::string objectFormBody(const std::map<std::string, std::string>& members) {
    // Starting from an explicit object makes empty members give {} rather than null. The values go
    // in as JSON strings, so a number passed here is sent quoted.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : members) {
        object[name] = value;
    }
    return writeJsonBody(object, NonAscii::Escape);
}

Task<HttpOutcome> sendObjectForm(CloudTransport& transport, const SessionHolder& sessions, std::string url,
                                 std::map<std::string, std::string> extra, int timeoutMs) {
    const auto session = sessions.session();
    // Set after the caller's members, so an extra with the name token or parkinglotId is
    // overwritten. Without a login both are sent as empty text.
    extra["token"] = session ? session->token() : std::string();
    extra["parkinglotId"] = session ? session->id() : std::string();
    // url and extra are the coroutine's own copies, but transport and sessions are references and
    // must outlive the task.
    HttpCall call{std::move(url), objectFormBody(extra), timeoutMs};
    co_return co_await transport.send(std::move(call));
}

Task<std::string> postObjectForm(CloudTransport& transport, const SessionHolder& sessions, std::string url,
                                 std::map<std::string, std::string> extra, int timeoutMs) {
    HttpOutcome outcome =
        co_await sendObjectForm(transport, sessions, std::move(url), std::move(extra), timeoutMs);
    co_return transport.replyOf(std::move(outcome), false);
}

std::string literalGateBody(const std::string& token, const std::string& sn, int status) {
    // Gives the members in the order token, sn, status, with status as a bare number; status 0
    // ends the body with "status":0.
    return AssembledJson().text("token", token).text("sn", sn).number("status", status).str();
}

std::string manualDoOutBody(const Session& session, const std::string& plate, const std::string& amount,
                            const std::string& op, const CodePage& codePage) {
    // Members in name order, each written as the JSON writer writes a text member. The body goes
    // out in the code page, except the plate, which the service reads as its UTF-8 bytes; so each
    // stretch is converted on its own and no text of the operator's can move the plate.
    const auto member = [](const char* name, const std::string& value) {
        // writeJsonBody is given a lone string, so it adds the quotes and escapes and the member
        // can be joined in as text. Amounts are therefore sent quoted.
        return std::string("\"") + name + "\":" + writeJsonBody(nlohmann::json(value), NonAscii::Keep);
    };
    // The plate is added outside both fromUtf8 calls and so keeps its UTF-8 bytes. Text that the
    // code page cannot hold makes the conversion throw, which callers have to handle.
    return codePage.fromUtf8("{" + member("amount", amount) + "," + member("op", op) + "," +
                             member("parkinglotId", session.id()) + ",") +
           member("plate", plate) + codePage.fromUtf8("," + member("token", session.token()) + "}");
}

} // namespace corvel
