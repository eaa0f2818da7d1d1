// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/plate_road.h"

#include "cloud/line_text.h"

#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "cloud/reply.h"
#include "console/devices/gate_control.h"
#include "console/road/passage_ledger.h"
#include "console/road/road_replies.h"
#include "console/road/road_texts.h"
#include "console/shell/console_texts.h"
#include "store/card_validity.h"
#include "store/connection_state.h"
#include "store/vip_repository.h"

#include <exception>
#include <fstream>

namespace corvel {

namespace rt = road_texts;

namespace {

// Carries a plate hand-over from its arrival to its finished report. accept runs on the caller's
// thread: it has the ledger record the arrival and posts the event to the lane's strand, where
// HandleLaneEvent does the rest. That puts the plate and picture on the view, checks the local
// card when there is no network or the cloud's free spaces when there is, asks for the fee of an
// exit, and hands what it gathered to the PassageReport. The lanes share one view, whose per-lane
// arrays are indexed by the lane number, while m_lanes and m_strands are indexed by lane minus
// one.
constexpr int kCloudTimeoutMs = 10000;

/// Whether the file starts like a JPEG picture (the window loads it as one).
bool readableJpeg(const std::string& path) {
    // A missing file or one shorter than two bytes fails the read and counts as unreadable.
    std::ifstream file(path, std::ios::binary);
    char head[2] = {};
    if (!file.read(head, 2)) {
        return false;
    }
    // char may be signed, in which case a raw 0xFF would compare as -1 and never match.
    return static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xD8;
}

Rgb plateColour(std::int32_t colour) {
    if (colour == kColourGreen) {
        return kLimeGreen;
    }
    if (colour == kColourYellow) {
        return kAqua;
    }
    return kMenuHighlight;
}

} // namespace

// Takes everything from its arguments and nothing from the view, because accept calls it on
// library threads while the view belongs to the engine thread.
Passage arrivedPassage(const ConsoleLane& lane, const LaneHandover& handover, std::string worker) {
    Passage passage;
    passage.ip = lane.ip;
    passage.sn = lane.record.sn;
    passage.plate = handover.plate;
    passage.lane = lane.record.laneName;
    passage.worker_id = std::move(worker);
    passage.photo = handover.picturePath;
    passage.paction = directionText(lane.record);
    passage.other = std::string();
    return passage;
}

// The hooks, settings and lanes are copied into the members first and moved into m_report
// afterwards. This relies on m_report being declared after them; declared earlier, it would leave
// the copies taken from emptied parameters. Both copies of the ports refer to the same console
// objects.
PlateRoad::PlateRoad(Scheduler& scheduler, RoadPorts ports, RoadHooks hooks, RoadSettings settings,
                     std::vector<ConsoleLane> lanes)
    : m_scheduler(scheduler), m_ports(ports), m_hooks(hooks), m_settings(settings), m_lanes(lanes),
      m_report(ports, std::move(hooks), std::move(settings), std::move(lanes)) {
    for (auto& strand : m_strands) {
        strand = std::make_unique<Strand>(m_scheduler);
    }
}

PlateRoad::~PlateRoad() = default;

// Lanes count from 1. There are strands for eight lanes but possibly fewer configured ones, so a
// lane without a record gets a shared empty item instead of an index out of range.
const LaneItem& PlateRoad::record(int lane) const {
    static const LaneItem kNone;
    if (lane < 1 || lane > static_cast<int>(m_lanes.size())) {
        return kNone;
    }
    return m_lanes[static_cast<std::size_t>(lane - 1)].record;
}

// A missing hook reads as off. For senddata that means an online exit does query its fee.
bool PlateRoad::on(ConsoleSwitch which) const {
    return m_hooks.switches && m_hooks.switches(which);
}

void PlateRoad::accept(LaneHandover handover) {
    const int lane = handover.lane;
    if (lane < 1 || lane > kLaneAreas) {
        return;
    }
    // A lane that has a strand but no configuration, such as lane 6 of four, is still queued, but
    // without a ledger entry.
    if (m_hooks.ledger && lane <= static_cast<int>(m_lanes.size())) {
        // Must come before the post: the key travels inside the hand-over, and the report later
        // uses it to find the record written here.
        handover.passageKey = m_hooks.ledger->arrive(
            lane, arrivedPassage(m_lanes[static_cast<std::size_t>(lane - 1)], handover,
                                 m_hooks.workerOnDuty ? m_hooks.workerOnDuty() : std::string()));
    }
    // HandleLaneEvent takes the hand-over by value, so its coroutine owns the plate and path
    // across every wait and does not depend on this closure.
    m_strands[static_cast<std::size_t>(lane - 1)]->post(
        [this, handover = std::move(handover)]() { return HandleLaneEvent(handover); });
}

std::vector<LaneEventRouter::Registration> PlateRoad::registerLanes(LaneEventRouter& router) {
    std::vector<LaneEventRouter::Registration> registrations;
    for (int lane = 1; lane <= kLaneAreas; ++lane) {
        registrations.push_back(
            router.registerLane(lane, [this](LaneHandover handover) { accept(std::move(handover)); }));
    }
    return registrations;
}

std::size_t PlateRoad::pending() const {
    std::size_t total = 0;
    for (const auto& strand : m_strands) {
        total += strand->pending();
    }
    return total;
}

// Tries at most twice. Without a database the answer is None and no message is shown; a query that
// fails for good shows its error and also gives None, so the barrier is not opened on a guess.
LocalCard PlateRoad::LookupLocalCard(const std::string& plate) {
    std::optional<VipCard> card;
    for (int attempt = 0;; ++attempt) {
        // Asked for again in each round, since it is this call that replaces a closed connection.
        Database* database = m_hooks.database ? m_hooks.database() : nullptr;
        if (database == nullptr) {
            return LocalCard::None;
        }
        try {
            card = VipRepository(*database).monthlyCard(plate);
            break;
        } catch (const std::exception& error) {
            // A connection the server closed (it restarted, or went away) is opened anew by the
            // hook: the card is looked up once more there.
            if (attempt == 0 && !stillConnected(*database)) {
                continue;
            }
            // The passage is still recorded; the attendant decides about the barrier.
            m_ports.prompter.message(error.what());
            return LocalCard::None;
        }
    }
    if (!card) {
        return LocalCard::None;
    }
    switch (cardStanding(card->expire_time, m_hooks.now ? m_hooks.now() : std::string())) {
    case CardStanding::Valid:
        return LocalCard::Valid;
    case CardStanding::Expired:
        return LocalCard::Expired;
    case CardStanding::NotADate:
        break;
    }
    // An unreadable expiry is treated as expired, so such a card does not open the barrier, and
    // the notice tells the attendant why.
    m_ports.prompter.message(expiryNotADateNotice(plate, card->expire_time));
    return LocalCard::Expired;
}

// Shows the cloud's free-space count adjusted by this one car: with 40 reported, an exit shows 41
// and an entry 39. A reply that cannot be read leaves the number already on screen.
Task<void> PlateRoad::refreshFreeSpaces(int lane) {
    const std::shared_ptr<const Session> session = m_ports.sessions.session();
    std::string body = AssembledJson()
                           .text("parkinglotId", session ? session->id() : std::string())
                           .text("token", session ? session->token() : std::string())
                           .str();
    const std::string url = m_settings.cloudApiBase + "/parkinglotapi/parkinglotareainfo";
    Task<std::string> request = m_ports.transport.HttpRequest(url, std::move(body), kCloudTimeoutMs);
    const std::string reply = co_await request;
    if (!isEnvelopeReply(reply)) {
        co_return;
    }
    const auto root = parseReply(reply, CodePage(m_settings.systemCodePage));
    if (!root) {
        co_return;
    }
    const std::int64_t remain = intAt(*root, "data.remainSpaceNum");
    // An exit frees the space the car leaves; an entry takes one.
    m_ports.view.edit().spacetxt = std::to_string(record(lane).action == 1 ? remain + 1 : remain - 1);
    m_ports.view.publish();
}

// Asks the cloud what the plate owes, puts the answer on the view and returns the amount for the
// report.
Task<double> PlateRoad::queryFee(int lane, std::string plate) {
    const LaneItem rec = record(lane);
    const std::string url = m_settings.cloudApiBase +
                            "/pay/parkinglotshow2?parkinglotId=" + percentEncode(rec.parkinglotId) +
                            "&parkinglotLaneId=" + percentEncode(rec.laneId) +
                            "&type=json&plate=" + percentEncode(plate) + "&discountCardId=&from=pc";
    Task<std::string> request = m_ports.transport.HttpRequestLogged(url, std::string(), kCloudTimeoutMs);
    const std::string reply = co_await request;

    // Plate and client mode are read after the wait, so they are the ones on the view when the
    // reply is handled.
    FeeQueryEvent event{lane, m_ports.view.current().edtPlate[lane], m_ports.view.current().clientmode};
    const FeeOutcome outcome = readFeeReply(reply, event, CodePage(m_settings.systemCodePage));
    ConsoleView& view = m_ports.view.edit();
    view.fee[lane] = outcome.feeLabel;
    // These fields are shared by all lanes and change only when the reply supplies them; otherwise
    // an earlier exit's values stay.
    if (outcome.allamount) {
        view.allamount = *outcome.allamount;
    }
    if (outcome.discountText) {
        view.dicount_txt = *outcome.discountText;
    }
    if (outcome.follow) {
        m_ports.followed = *outcome.follow;
    }
    // The lane's label and anything set above are kept, but pubfee and the hooks are skipped and
    // the passage goes on with a fee of 0.
    if (!outcome.error.empty()) {
        m_ports.view.publish();
        m_ports.debugLog.write(rt::kErrorLogPrefix + outcome.error);
        co_return 0.0;
    }
    view.pubfee = view.fee[lane];
    // Published before the hooks run, so what they start finds the new fee on the view.
    m_ports.view.publish();
    if (outcome.startOrderTime && m_hooks.startOrderTime) {
        m_hooks.startOrderTime();
    }
    if (outcome.hallPopup && m_hooks.queryHallPopup) {
        m_hooks.queryHallPopup(*outcome.hallPopup);
    }
    co_return outcome.fee;
}

Task<void> PlateRoad::HandleLaneEvent(LaneHandover handover) {
    const int lane = handover.lane;
    const std::string path = handover.picturePath;
    {
        // The editable view is confined to this block and published before the first wait, because
        // other lanes change the same view while this one is suspended.
        ConsoleView& view = m_ports.view.edit();
        view.edtPlate[lane] = handover.plate;
        const bool exitLane = view.action[lane] == console_texts::kExitLane;
        // The fee tab acts on the exit in front of the barrier ("免费放行" releases pubplate with
        // pubid), so it follows every exit, whether or not its picture can be shown.
        if (exitLane) {
            view.pubplate = view.edtPlate[lane];
            // Still the label from before this event; a successful queryFee replaces it.
            view.pubfee = view.fee[lane];
            view.pubid = record(lane).sn;
            view.pubplateColour = plateColour(handover.colour);
        }
        if (!trimmed(path).empty()) {
            if (!readableJpeg(path)) {
                // The passage still counts: its record is written without a picture on screen.
                m_ports.prompter.message(rt::kPictureUnreadable + path);
            } else if (view.action[lane] == console_texts::kEntryLane) {
                view.inImg = path;
            } else if (exitLane) {
                view.outImg = path;
            }
        }
        m_ports.view.publish();
    }

    const LaneItem rec = record(lane);
    double fee = 0;
    const bool noNetwork = m_hooks.noNetwork && m_hooks.noNetwork();
    if (noNetwork) {
        // A valid card opens the barrier and an expired one is announced in the fee label. With no
        // card nothing happens here, and the passage goes straight on to its report.
        const LocalCard card = LookupLocalCard(handover.plate);
        if (card == LocalCard::Valid) {
            Task<bool> open = m_ports.gates.GateCommand(lane, 0);
            co_await open;
        } else if (card == LocalCard::Expired) {
            m_ports.view.edit().fee[lane] = handover.plate + rt::kCardExpired;
            m_ports.view.publish();
        }
    } else {
        Task<void> spaces = refreshFreeSpaces(lane);
        co_await spaces;
    }

    // Exits only. Online, the fee is asked for when senddata is off; feeshow forces the query in
    // any case, even with the no-network box set.
    if (rec.action == 1 && ((!noNetwork && !on(ConsoleSwitch::senddata)) || on(ConsoleSwitch::feeshow))) {
        // A failed query must not cost the passage its report, so it is logged and fee stays 0.
        try {
            Task<double> query = queryFee(lane, handover.plate);
            fee = co_await query;
        } catch (const std::exception& error) {
            m_ports.debugLog.write(rt::kErrorLogPrefix + std::string(error.what()));
        }
    }

    // Read afresh after the waits, which may have changed the labels. There is no wait until the
    // input is filled, so its view fields belong together.
    const ConsoleView& view = m_ports.view.current();
    PassageInput input;
    input.cameraAddress = view.ip[lane];
    input.cameraSerial = rec.sn;
    input.plate = handover.plate;
    input.laneName = view.lane[lane];
    input.operatorAccount = m_hooks.worker ? m_hooks.worker() : std::string();
    input.picturePath = path;
    input.fee = fee;
    input.direction = view.action[lane];
    input.feeText = view.fee[lane];
    input.lane = lane;
    input.colour = handover.colour;
    input.passageKey = handover.passageKey;
    Task<void> report = m_report.ReportPassage(std::move(input));
    // The strand's task ends with the report, so the lane's next event cannot overwrite the view
    // fields this one still uses.
    co_await report;
}

} // namespace corvel
