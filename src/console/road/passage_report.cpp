// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/passage_report.h"

#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "cloud/line_text.h"
#include "cloud/reply.h"
#include "console/devices/gate_control.h"
#include "console/road/passage_ledger.h"
#include "console/road/road_replies.h"
#include "console/road/road_texts.h"
#include "console/shell/console_texts.h"
#include "store/in_out_record_repository.h"

#include <exception>

namespace corvel {

namespace rt = road_texts;

namespace {

// Carries one passage from the lane to the cloud and into the local records. ReportPassage runs in
// a fixed order: the optional picture upload, the incar or outcar request, the gate and display
// work the reply asks for, the record, and last the look-alike offer and the grid reload. The
// steps are coroutines, so one lane's report is suspended while the network or a gate works, and
// the view and the followed payment reached through the ports are shared across those waits. A
// missing or unreadable reply changes the reason stored with the passage, not whether writeRecord
// is called.
constexpr int kReportTimeoutMs = 10000;

} // namespace

PassageReport::PassageReport(RoadPorts ports, RoadHooks hooks, RoadSettings settings,
                             std::vector<ConsoleLane> lanes)
    : m_ports(ports), m_hooks(std::move(hooks)), m_settings(std::move(settings)), m_lanes(std::move(lanes)) {}

// Lanes count from 1 and the vector from 0: lane 1 reads m_lanes[0], and with four lanes both 0
// and 5 get the empty item. The reference points into m_lanes or to a static, so it stays valid
// after the call.
const LaneItem& PassageReport::record(int lane) const {
    static const LaneItem kNone;
    if (lane < 1 || lane > static_cast<int>(m_lanes.size())) {
        return kNone;
    }
    return m_lanes[static_cast<std::size_t>(lane - 1)].record;
}

// Without the switches hook every switch reads as off, so nothing is sent to the cloud.
bool PassageReport::on(ConsoleSwitch which) const {
    return m_hooks.switches && m_hooks.switches(which);
}

// A failed check is shown to the attendant and ends as an empty string, which ReportPassage
// answers by keeping the local path. input is held by reference across the wait, so the caller
// must keep it alive until the task ends; ReportPassage awaits the task inside its own frame.
Task<std::string> PassageReport::uploadPicture(const PassageInput& input, std::string token,
                                               std::string parkinglotId) {
    HttpCall call;
    call.url = m_settings.cloudApiBase + "/parkinglotapi/upload";
    call.timeoutMs = m_settings.uploadTimeoutMs;
    call.form.push_back(FormPart{"file", "", input.picturePath, "image/jpeg"});
    call.form.push_back(FormPart{"plate", input.plate, "", ""});
    call.form.push_back(FormPart{"token", std::move(token), "", ""});
    call.form.push_back(FormPart{"parkinglotId", std::move(parkinglotId), "", ""});
    if (input.picturePath.empty()) {
        m_ports.prompter.message(std::string(rt::kUploadError) + "no picture file");
        co_return std::string();
    }
    Task<HttpOutcome> sending = m_ports.transport.send(std::move(call));
    const HttpOutcome outcome = co_await sending;
    if (outcome.kind != HttpOutcome::Kind::Ok) {
        m_ports.prompter.message(rt::kUploadError + outcome.errorText);
        co_return std::string();
    }
    const CodePage codePage(m_settings.systemCodePage);
    const auto reply = parseReply(outcome.body, codePage);
    if (!reply) {
        m_ports.prompter.message(std::string(rt::kUploadError) + "the upload reply is not JSON");
        co_return std::string();
    }
    co_return textAt(*reply, "data");
}

void PassageReport::writeRecord(const PassageInput& input, std::string photo, std::string other,
                                std::string unreportedReason) {
    if (input.passageKey != 0 && m_hooks.ledger) {
        // The record was written when the plate arrived: complete it. A write that fails now stays
        // in the ledger, which writes it once the disk takes it again.
        m_hooks.ledger->complete(
            input.passageKey,
            PassageOutcome{input.fee, std::move(other), std::move(photo), std::move(unreportedReason)});
        // Going on from here would insert the passage a second time, as a new row.
        return;
    }
    Database* database = m_hooks.database ? m_hooks.database() : nullptr;
    if (database == nullptr) {
        m_ports.prompter.message(std::string(rt::kRecordWriteFailed) + "no database connection");
        return;
    }
    Passage passage;
    passage.ip = input.cameraAddress;
    passage.sn = input.cameraSerial;
    passage.plate = input.plate;
    passage.lane = input.laneName;
    passage.worker_id = input.operatorAccount;
    passage.photo = std::move(photo);
    passage.amount = input.fee;
    passage.paction = input.direction;
    passage.other = std::move(other);
    // A database failure is shown and goes no further, so the look-alike offer and the grid reload
    // still follow.
    try {
        InOutRecordRepository(*database, m_hooks.now).insertPassage(passage);
    } catch (const std::exception& error) {
        m_ports.prompter.message(rt::kRecordWriteFailed + std::string(error.what()));
    }
}

Task<void> PassageReport::ReportPassage(PassageInput input) {
    // Any direction other than the exit text counts as an entry here. The address of the request
    // goes by the lane record's action instead.
    const bool exitDirection = input.direction == console_texts::kExitLane;
    const int lane = input.lane;
    // Guards the index into view.fee. A lane outside 1 to kLaneAreas is still reported and
    // recorded.
    const bool hasArea = lane >= 1 && lane <= kLaneAreas;
    if (exitDirection) {
        m_ports.followed.payLane = lane;
    }
    std::string reply;
    // Tells a passage that got no answer from one that was not sent because senddata is off: only
    // the first becomes unreported.
    bool sent = false;
    if (on(ConsoleSwitch::senddata)) {
        sent = true;
        const LaneItem rec = record(lane);
        const std::string url =
            m_settings.cloudApiBase + "/parkinglotapi/" + (rec.action == 0 ? "incar" : "outcar") + "?from=pc";
        const std::shared_ptr<const Session> session = m_ports.sessions.session();
        // Copied out of the session before the upload, so the upload and the report carry the same
        // pair even if the session changes during the wait. Without a session both are empty and
        // the request still goes out.
        const std::string token = session ? session->token() : std::string();
        const std::string parkinglotId = session ? session->id() : std::string();
        std::string image = input.picturePath;
        if (on(ConsoleSwitch::sendimg)) {
            Task<std::string> upload = uploadPicture(input, token, parkinglotId);
            std::string uploaded = co_await upload;
            // A failed upload leaves the local path in image, and the passage is reported all the
            // same.
            if (!uploaded.empty()) {
                image = std::move(uploaded);
            }
        }
        nlohmann::json body = nlohmann::json::object();
        body["token"] = token;
        body["parkinglotId"] = parkinglotId;
        body["sn"] = input.cameraSerial;
        body["plate"] = input.plate;
        body["isManual"] = "9";
        body["image"] = image;
        body["clientWork"] = "on";
        body["colorType"] = input.colour;
        Task<std::string> request = m_ports.transport.HttpRequest(url, writeJsonBody(body), kReportTimeoutMs);
        reply = co_await request;
        m_ports.view.edit().debug = reply;
        m_ports.view.publish();
    }

    // A reply that starts like the envelope but is no JSON cannot be acted on either.
    const bool usable =
        sent && isEnvelopeReply(reply) && parseReply(reply, CodePage(m_settings.systemCodePage)).has_value();
    // The cloud never took a passage without a usable reply: it stays listed for the attendant.
    std::string unreported;
    // A reply of nothing but blanks counts as no reply; an HTML error page counts as an unusable
    // one.
    if (sent && !usable) {
        unreported = trimmed(reply).empty() ? rt::kNoCloudReply : rt::kUnusableCloudReply;
    }
    if (usable && on(ConsoleSwitch::isopen)) {
        PassageEvent event;
        event.lane = lane;
        event.plate = input.plate;
        event.sn = input.cameraSerial;
        event.exitDirection = exitDirection;
        event.exitLane = record(lane).action == 1;
        event.fee = input.fee;
        const std::shared_ptr<const LaneList> laneList = m_ports.sessions.laneList();
        event.laneListSize = laneList ? laneList->size() : m_lanes.size();
        const PassageDecision decision = decidePassage(reply, event, CodePage(m_settings.systemCodePage));

        if (decision.paidadmount) {
            m_ports.view.edit().paidadmount = *decision.paidadmount;
        }
        if (decision.openBarrier) {
            Task<bool> open = m_ports.gates.GateCommand(lane, 0);
            co_await open;
        }
        if (decision.display) {
            Task<void> show =
                m_ports.gates.ShowLaneMessage(lane, decision.display->lines, decision.display->spoken, 0, 30);
            co_await show;
        }
        // Fetched after the gate and display waits, so no reference to the view is held across a
        // co_await.
        ConsoleView& view = m_ports.view.edit();
        if (decision.pubfee) {
            view.pubfee = *decision.pubfee;
        }
        if (hasArea) {
            view.fee[lane] = decision.status;
        }
        m_ports.view.publish();
        // Lane, plate and id are set together before the pop-up or the timer starts, so both find
        // the values of one car.
        if (decision.follow) {
            m_ports.followed.payLane = decision.follow->payLane;
            m_ports.followed.payPlate = decision.follow->payPlate;
            m_ports.followed.payInoutId = decision.follow->payInoutId;
            if (decision.popup && m_hooks.showGatePopup) {
                m_hooks.showGatePopup(*decision.popup);
            } else if (m_hooks.startInoutTimer) {
                // Until the exit pop-up exists, every exit that owes money is followed by the timer.
                m_hooks.startInoutTimer();
            }
        }
        // unreported is empty on this path, because only a usable reply leads here. The record's
        // text is the decision's status, where the other path stores the lane's fee label.
        writeRecord(input, input.picturePath.empty() ? std::string(rt::kNoPhoto) : input.picturePath,
                    decision.status, unreported);
    } else {
        if (exitDirection) {
            m_ports.view.edit().paidadmount = formatMoney(input.fee);
            m_ports.view.publish();
        }
        writeRecord(input, input.picturePath, input.feeText, unreported);
    }
    // The reply is searched for a refusal only when usable, so text that is no JSON does not reach
    // replySaysNoEntry.
    if (exitDirection && m_hooks.offerLookAlikes) {
        m_hooks.offerLookAlikes(
            LookAlikeRequest{lane, input.plate, input.laneName, input.picturePath, usable,
                             usable && replySaysNoEntry(reply, CodePage(m_settings.systemCodePage))});
    }
    if (m_hooks.reloadRecords) {
        // The record has been handed over by now, so a failing reload costs only the refresh of
        // the grid.
        try {
            m_hooks.reloadRecords();
        } catch (const std::exception& error) {
            m_ports.prompter.error(error.what());
        }
    }
}

} // namespace corvel
