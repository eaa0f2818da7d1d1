// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/picture_view.h"

#include "cloud/json_reader.h"
#include "cloud/reply.h"
#include "console/payment/payment_follow_up.h"
#include "console/shell/console_texts.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace corvel {
namespace {

// Runs the picture window: one picture, its plate, and the cloud requests made for that plate.
// openRecord() and openPicture() fill the state and end in show(), which publishes it and starts a
// lookup of the plate's last record. The buttons arrive through command() and spawn tasks that
// post to the cloud and report in a message. plateCounts() guards each of these requests, so a
// plate that is too short sends nothing.
constexpr int kRequestTimeoutMs = 5000;
// An exclusive bound: plateCounts() wants more bytes than this, so 6 fail and 7 pass.
constexpr std::size_t kShortestPlate = 6;

constexpr const char* kLastRecordPath = "/parkinglotapi/platelastinfo";
constexpr const char* kClearSpacePath = "/parkinglotapi/clearspace";
constexpr const char* kGatePath = "/parkinglotapi/gate";

constexpr const char* kDone = "操作成功";
constexpr const char* kFailed = "操作失败";

} // namespace

// Gives the text only when the file is known to be missing. If the check itself fails, ec is set
// and the result is empty, as it is for an empty path or the no-image path.
std::string pictureGoneText(const std::string& path) {
    if (path.empty() || path == kNoImagePath) {
        return {};
    }
    std::error_code ec;
    const bool gone = !std::filesystem::exists(std::filesystem::path(path), ec) && !ec;
    return gone ? std::string(kPictureGoneText) : std::string();
}

// Counts bytes in the code page, not characters: in GBK "京A12345" takes 2 + 6 = 8 and counts,
// while "京A123" takes 2 + 4 = 6 and does not.
bool plateCounts(const std::string& plate, const CodePage& codePage) {
    std::size_t bytes = 0;
    try {
        bytes = codePage.byteLength(plate);
    } catch (const CodePageError&) {
        // A plate the code page cannot hold is not sent anywhere as typed; its UTF-8 length is
        // the nearest measure.
        bytes = plate.size();
    }
    return bytes > kShortestPlate;
}

// nullopt means no refusal, which covers code 0 and a reply without a code. A non-zero code gives
// the reply's message, or kFailed when that is empty.
std::optional<std::string> clearSpaceRefusal(bool requestFailed, const std::string& reply,
                                             const CodePage& codePage) {
    if (requestFailed) {
        return std::string(kFailed);
    }
    const auto json = parseReply(reply, codePage);
    const nlohmann::json* code = json && json->is_object() ? memberAt(*json, "code") : nullptr;
    if (code == nullptr || intAt(*json, "code") == 0) {
        return std::nullopt;
    }
    const std::string message = textAt(*json, "message");
    return message.empty() ? std::string(kFailed) : message;
}

// The strings and the code page are taken by value, so they live in the coroutine across its wait;
// transport and sessions are references and must outlive it.
Task<std::optional<std::string>> requestClearSpace(CloudTransport& transport, const SessionHolder& sessions,
                                                   std::string url, std::string plate, int timeoutMs,
                                                   CodePage codePage) {
    std::map<std::string, std::string> extra{{"plate", std::move(plate)}};
    HttpOutcome outcome =
        co_await sendObjectForm(transport, sessions, std::move(url), std::move(extra), timeoutMs);
    // Read before the next line moves the outcome away.
    const bool failed = outcome.kind != HttpOutcome::Kind::Ok;
    const std::string reply = transport.replyOf(std::move(outcome), false);
    co_return clearSpaceRefusal(failed, reply, codePage);
}

// m_codePage is built from the stored settings, as the parameter has been moved from; m_settings
// must stay declared above it.
PictureView::PictureView(Ports ports, Settings settings)
    : m_ports(ports), m_settings(std::move(settings)), m_codePage(m_settings.systemCodePage) {}

// The tasks work on this object's members after their waits, so they are cancelled before those
// go.
PictureView::~PictureView() {
    m_tasks.cancelAll();
}

void PictureView::openRecord(const std::string& photo, const std::string& plate, const std::string& sn,
                             const std::string& paction) {
    PictureViewState& v = m_view.edit();
    v.imagePath = photo;
    v.plate = plate;
    // Marks the plate as set by the engine, unlike plateEdited(), which leaves the revision alone.
    ++v.plateRevision;
    // The id and lane kept here are what Panel2Click() later checks and sends.
    v.id = sn;
    v.lane = paction;
    show();
}

// Replaces only the picture; the plate, id and lane stay as they were, and show() looks up that
// plate again.
void PictureView::openPicture(const std::string& photo) {
    m_view.edit().imagePath = photo;
    show();
}

void PictureView::plateEdited(const std::string& text) {
    m_view.edit().plate = text;
}

// A name other than the two tested here closes the window.
void PictureView::command(const std::string& control) {
    if (control == "feeok") {
        feeokClick();
    } else if (control == "Panel2") {
        Panel2Click();
    } else {
        Panel1Click();
    }
}

void PictureView::show() {
    PictureViewState& v = m_view.edit();
    v.visible = true;
    ++v.showRevision;
    // Published before the lookup starts, so the picture does not wait for the cloud.
    m_view.publish();
    if (plateCounts(v.plate, m_codePage)) {
        m_tasks.spawn(m_ports.scheduler, loadLastRecord(v.plate));
    }
}

void PictureView::Panel1Click() {
    m_view.edit().visible = false;
    m_view.publish();
}

void PictureView::feeokClick() {
    // The plate as it stands in the box, including the operator's edits, not necessarily the one
    // the record was opened with.
    const std::string plate = m_view.current().plate;
    if (plateCounts(plate, m_codePage)) {
        m_tasks.spawn(m_ports.scheduler, clearSpace(plate));
    }
}

// Works only for a record from an exit lane; otherwise the click does nothing and shows no
// message.
void PictureView::Panel2Click() {
    const PictureViewState& v = m_view.current();
    if (v.lane == console_texts::kExitLane && plateCounts(v.plate, m_codePage)) {
        m_tasks.spawn(m_ports.scheduler, remoteFreeRelease(v.plate, v.id));
    }
}

Task<void> PictureView::loadLastRecord(std::string plate) {
    std::map<std::string, std::string> extra{{"plate", plate}};
    const std::string url = m_settings.cloudApiBase + kLastRecordPath;
    const std::string reply = co_await postObjectForm(m_ports.transport, m_ports.sessions, url,
                                                      std::move(extra), kRequestTimeoutMs);
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    // Points into json, which must stay alive until the fields below are copied.
    const nlohmann::json* data = json ? memberAt(*json, "data") : nullptr;
    if (data == nullptr || !data->is_object()) {
        co_return;
    }
    // Fetched after the wait, so no reference into the view is held while the task is suspended.
    PictureViewState& v = m_view.edit();
    v.intime = textAt(*data, "inTimeF");
    v.outtime = textAt(*data, "outTimeF");
    v.fee = textAt(*data, "feeTotal");
    v.hour = textAt(*data, "hour");
    v.cartype = textAt(*data, "carType");
    v.expire = textAt(*data, "expire_format");
    m_view.publish();
}

Task<void> PictureView::clearSpace(std::string plate) {
    const std::optional<std::string> refusal = co_await requestClearSpace(
        m_ports.transport, m_ports.sessions, m_settings.cloudApiBase + kClearSpacePath, plate,
        kRequestTimeoutMs, m_codePage);
    // Success names the plate, as in "京A12345操作成功"; a refusal is shown as it came.
    m_ports.prompter.message(refusal ? *refusal : plate + kDone);
}

Task<void> PictureView::remoteFreeRelease(std::string plate, std::string sn) {
    std::map<std::string, std::string> extra{{"plate", plate}, {"sn", sn}, {"status", "0"}};
    // The barrier endpoint answers with the bare text 1.
    const std::string url = m_settings.cloudApiBase + kGatePath;
    const std::string reply = co_await postObjectForm(m_ports.transport, m_ports.sessions, url,
                                                      std::move(extra), kRequestTimeoutMs);
    // The whole reply must be exactly "1". The optional callback hears of the release before the
    // operator sees the message, and a failed request reports nothing to it.
    if (reply == "1" && m_ports.releasedByHand) {
        m_ports.releasedByHand(plate, sn);
    }
    m_ports.prompter.message(reply == "1" ? kDone : kFailed);
}

} // namespace corvel
