// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/devices/gate_control.h"

#include "cloud/json_writer.h"
#include "console/road/road_texts.h"
#include "devices/camera_libraries.h"
#include "devices/tdemofun_unit.h"
#include "laneio/fangkong_frame.h"
#include "laneio/hex_text.h"
#include "laneio/screen_frame.h"
#include "store/booth_store.h"
#include "store/connection_state.h"
#include "store/database.h"
#include "store/op_log_repository.h"

#include <array>
#include <atomic>
#include <exception>

namespace corvel {

namespace rt = road_texts;

namespace {

constexpr int kGateTimeoutMs = 10000;
constexpr const char* kGatePath = "/parkinglotapi/gate?from=pc";

bool isVzModel(const std::string& model) {
    return model != "xlt" && model != "hk" && model != "qy" && model != "hx";
}

/// What a serial command on the lane-control thread came to.
struct ControlResult {
    bool done = false;
    std::vector<std::string> messages; ///< for the operator, in order
};

void ignoreSerialReply(int, const unsigned char*, int, void*) {
    // The console has no view for what a board sends back.
}

} // namespace

/// The operator log's own connection, used only on the writer's thread; shared with the rows
/// queued there.
struct OpLogSink {
    std::filesystem::path programFolder;
    Prompter& prompter;
    std::unique_ptr<Database> database;
    /// The booth's database when the console has one: the rows follow it to its file and back.
    std::unique_ptr<BoothConnection> booth;

    /// Writes the row; a failure is shown (the Prompter takes any thread).
    void write(const OpLogRow& row) {
        if (booth) {
            try {
                booth->run([&row](Database& connection) { LogOperation(connection, row); });
            } catch (const std::exception& error) {
                prompter.message(rt::kLogWriteFailed + std::string(error.what()));
            }
            return;
        }
        try {
            if (!database) {
                database = std::make_unique<Database>(programFolder);
            }
            LogOperation(*database, row);
        } catch (const std::exception& error) {
            // A connection the database server closed cannot work again: the next row opens anew.
            if (database && !stillConnected(*database)) {
                database.reset();
            }
            prompter.message(rt::kLogWriteFailed + std::string(error.what()));
        }
    }
};

/// Lives on as long as a command queued on the lane-control thread may still use it. Everything
/// here is either the lane-control thread's own, fixed at creation, or safe to read from any thread.
struct GateControl::ControlSide {
    ControlSide(const Ports& ports, const Settings& settings, std::vector<ConsoleLane> consoleLanes)
        : libraries(ports.libraries), netUnit(ports.netUnit), devices(ports.devices),
          sessions(ports.sessions), view(ports.view), switches(settings.switches), worker(settings.worker),
          lanes(std::move(consoleLanes)),
          sink(std::make_shared<OpLogSink>(
              OpLogSink{settings.programFolder, ports.prompter, nullptr,
                        settings.store ? std::make_unique<BoothConnection>(settings.store) : nullptr})) {}

    CameraLibraries& libraries;
    TDemoFun_Unit& netUnit;
    LaneDevices& devices;
    SessionHolder& sessions;
    ConsoleViewModel& view;
    std::function<bool(ConsoleSwitch)> switches;
    std::function<std::string()> worker;
    /// The console's lanes; they do not change while it is open.
    const std::vector<ConsoleLane> lanes;
    std::shared_ptr<OpLogSink> sink;
    /// The operator log's writer thread, GateControl's; gone with it.
    std::weak_ptr<WorkerPool> writer;
    /// Each lane's cloud barrier commands numbered in the order the lane's thread decided them
    /// (index 0: commands of no lane). A lane's counter is only counted up on that lane's thread.
    std::array<std::atomic<std::uint64_t>, kLaneAreas + 1> cloudTickets{};

    static std::size_t laneIndex(int lane) {
        return lane >= 1 && lane <= kLaneAreas ? static_cast<std::size_t>(lane) : 0;
    }

    const LaneItem& record(int lane) const {
        static const LaneItem kNone;
        if (lane < 1 || lane > static_cast<int>(lanes.size())) {
            return kNone;
        }
        return lanes[static_cast<std::size_t>(lane - 1)].record;
    }

    /// Queues the row on the writer: no lane waits for the disk.
    void log(const OpLogRow& row) const {
        if (const std::shared_ptr<WorkerPool> pool = writer.lock()) {
            pool->submit([sink = sink, row](const WorkerPool::Delivery&) { sink->write(row); });
        }
    }

    /// GateCommand itself, on the lane-control thread: which device, the library call and its
    /// OP_LOG row, or the body of the cloud request that has to be sent instead.
    GateDecision decide(int lane, int action) {
        GateDecision decision;
        decision.lane = lane;
        const std::optional<LaneDeviceSlot> slot = devices.lane(lane);
        if (!slot) {
            return decision;
        }
        const LaneItem& rec = record(lane);
        OpLogRow& row = decision.row;
        row.ip = slot->ip;
        row.sn = rec.sn;
        if (lane >= 1 && lane <= kLaneAreas) {
            // What the window shows now, as the engine last published it.
            const ConsoleView shown = view.snapshot();
            row.plate = shown.edtPlate[lane];
            row.lane = shown.lane[lane];
        }
        row.worker = worker ? worker() : std::string();
        row.op = action == 0 ? rt::kOpLogOpen : rt::kOpLogClose;

        const std::shared_ptr<const Session> session = sessions.session();
        const std::string token = session ? session->token() : std::string();
        if (switches && switches(ConsoleSwitch::cloudisopen)) {
            decision.cloudBody =
                AssembledJson().text("token", token).text("sn", rec.sn).number("status", action).str();
            decision.cloudTicket = cloudTickets[laneIndex(lane)]++;
            return decision;
        }
        const std::string& model = rec.device_model;
        if ((model == "qy" || isVzModel(model)) && !slot->open) {
            decision.messages.push_back(rt::kSelectDevice);
            return decision;
        }
        if (model == "hk") {
            nlohmann::json object = {{"token", token},
                                     {"parkinglotId", session ? session->id() : std::string()},
                                     {"sn", rec.sn},
                                     {"status", action == 0 ? "0" : "1"}};
            decision.cloudBody = writeJsonBody(object);
            decision.cloudTicket = cloudTickets[laneIndex(lane)]++;
            return decision;
        }
        if (model == "hx" && action != 0) {
            // Its library has only an open call: a close must not raise the barrier.
            decision.messages.push_back(rt::kNoCloseOnLane);
            return decision;
        }
        barrier(*slot, model, action, decision);
        return decision;
    }

    void barrier(const LaneDeviceSlot& slot, const std::string& model, int action, GateDecision& result) {
        int failure = 0;
        if (model == "xlt") {
            if (slot.hvConnection == nullptr) {
                result.messages.push_back(rt::kSelectDevice);
                return;
            }
            // The HvDevice trigger calls are taken as done whatever they answer.
            if (action == 0) {
                libraries.hv().HVAPI_TriggerSignal(slot.hvConnection, 0);
            } else {
                libraries.hv().HVAPI_TriggerDropSignal(slot.hvConnection);
            }
        } else if (model == "qy") {
            failure = netUnit.gateFor(slot.deviceHandle, action == 0 ? 1 : 2);
        } else if (model == "hx") {
            if (slot.icePreviewHandle == nullptr) {
                return;
            }
            // ice_ipcsdk answers 1 for done and anything else, 0 included, is its failure code.
            const int answer = libraries.ice().ICE_IPCSDK_OpenGate(slot.icePreviewHandle);
            if (answer != 1) {
                result.messages.push_back(rt::kOperationFailed + std::to_string(answer));
                return;
            }
        } else {
            failure = libraries.vz().VzLPRClient_SetIOOutputAuto(slot.deviceHandle, action == 0 ? 0 : 1, 500);
        }
        if (failure != 0) {
            result.messages.push_back(rt::kOperationFailed + std::to_string(failure));
            return;
        }
        result.done = true;
        log(result.row);
    }

    ControlResult send(const LaneDeviceSlot& slot, const std::string& model, int lane,
                       const std::string& hexText) {
        ControlResult result;
        // The lanes send at the same time on threads of their own: a buffer for each send.
        std::array<std::uint8_t, kSerialBufferSize> serial{};
        if (model == "hx") {
            if (slot.icePreviewHandle == nullptr) {
                return result;
            }
            const HexParse parsed = parseHexText(hexText, serial);
            if (!parsed.ok()) {
                result.messages.push_back(parsed.error);
                return result;
            }
            // ice_ipcsdk's answer to a serial send is not meaningful.
            libraries.ice().ICE_IPCSDK_TransSerialPort(slot.icePreviewHandle, serial.data(),
                                                       static_cast<std::uint32_t>(parsed.count));
            result.done = true;
            return result;
        }
        if (!slot.open) {
            result.messages.push_back(rt::kSelectDevice);
            return result;
        }
        if (model == "qy") {
            // NetSDK reads the hex text itself.
            if (netUnit.TransRS485HexDataEx(slot.deviceHandle, hexText) != 0) {
                result.messages.push_back(rt::kSendFailed);
                return result;
            }
            result.done = true;
            return result;
        }
        VzLibrary& vz = libraries.vz();
        const int channel = vz.VzLPRClient_SerialStart(slot.deviceHandle, 0, &ignoreSerialReply, nullptr);
        if (channel == 0) {
            result.messages.push_back(rt::kSerialOpenFailed + std::to_string(lane));
        }
        const HexParse parsed = parseHexText(hexText, serial);
        if (!parsed.ok()) {
            result.messages.push_back(parsed.error);
            closeSerial(channel);
            return result;
        }
        const int sent = vz.VzLPRClient_SerialSend(channel, serial.data(), static_cast<int>(parsed.count));
        // One channel per send, closed again: left open, every message to the board would leak one.
        closeSerial(channel);
        if (sent != 0) {
            result.messages.push_back(rt::kVzSendFailed + std::to_string(sent));
            return result;
        }
        result.done = true;
        return result;
    }

    void closeSerial(int channel) {
        if (channel != 0) {
            libraries.vz().VzLPRClient_SerialStop(channel);
        }
    }
};

void LogOperation(Database& database, const OpLogRow& row) {
    OpLogRepository(database).insertAction(row.ip, row.sn, row.plate, row.lane, row.worker, row.op);
}

GateControl::GateControl(Ports ports, Settings settings, std::vector<ConsoleLane> lanes)
    : m_ports(ports), m_settings(std::move(settings)),
      m_side(std::make_shared<ControlSide>(m_ports, m_settings, std::move(lanes))) {
    m_side->writer = m_logWriter;
}

GateControl::~GateControl() = default;

const LaneItem& GateControl::record(int lane) const {
    return m_side->record(lane);
}

Task<bool> GateControl::GateCommand(int lane, int action) {
    std::shared_ptr<ControlSide> side = m_side;
    auto command = [side, lane, action] { return side->decide(lane, action); };
    auto onControlThread = m_ports.control.run(lane, command);
    GateDecision decision = co_await onControlThread;
    Task<bool> finished = finish(std::move(decision));
    co_return co_await finished;
}

void GateControl::seen(LinkId link, const std::vector<std::string>& messages, bool done) {
    if (!m_linkSeen) {
        return;
    }
    std::string failure;
    for (const std::string& text : messages) {
        failure += failure.empty() ? text : "; " + text;
    }
    if (done) {
        m_linkSeen(link, "");
    } else if (!failure.empty()) {
        m_linkSeen(link, failure);
    }
}

Task<bool> GateControl::finish(GateDecision decision) {
    for (const std::string& text : decision.messages) {
        m_ports.prompter.message(text);
    }
    const bool noCloseCall = decision.messages.size() == 1 && decision.messages[0] == rt::kNoCloseOnLane;
    if (!decision.cloudBody && !noCloseCall) {
        // The barrier went to the lane's camera library: its answer is the camera's.
        seen(LinkId::camera(decision.lane), decision.messages, decision.done);
    }
    if (decision.cloudBody) {
        Task<bool> sent = cloudGate(decision.lane, decision.cloudTicket, std::move(*decision.cloudBody),
                                    std::move(decision.row));
        co_return co_await sent;
    }
    if (decision.done) {
        // The lane's thread queued the row on the writer before it decided: once the writer has
        // come past this point the row is in.
        auto written = m_logWriter->run([] { return true; });
        co_await written;
    }
    co_return decision.done;
}

Task<void> GateControl::logOperation(OpLogRow row) {
    m_side->log(row);
    auto written = m_logWriter->run([] { return true; });
    co_await written;
}

Task<void> GateControl::finishKey(GateDecision decision, bool announce) {
    const OpLogRow row = decision.row;
    Task<bool> finished = finish(std::move(decision));
    const bool took = co_await finished;
    if (took && row.op == rt::kOpLogOpen && m_settings.openedByHand) {
        m_settings.openedByHand(row);
    }
    if (took && announce) {
        m_ports.prompter.message(rt::kOperationDone);
    }
}

std::function<void(int, int, bool)> GateControl::keyCommand() {
    std::shared_ptr<ControlSide> side = m_side;
    Scheduler& scheduler = m_ports.scheduler;
    std::weak_ptr<char> alive = m_alive;
    return [side, &scheduler, alive, this](int lane, int action, bool announce) {
        // The barrier moves here and now; the engine only hears of it afterwards.
        GateDecision decision = side->decide(lane, action);
        scheduler.post([alive, this, announce, decision = std::move(decision)]() mutable {
            if (alive.expired()) {
                return;
            }
            m_tasks.spawn(m_ports.scheduler, finishKey(std::move(decision), announce));
        });
    };
}

Task<bool> GateControl::cloudGate(int lane, std::uint64_t ticket, std::string body, OpLogRow row) {
    CloudGates& gates = m_cloudGates[ControlSide::laneIndex(lane)];
    if (!gates.strand) {
        gates.strand = std::make_unique<Strand>(m_ports.scheduler);
    }
    // An open and a close sent at once could reach the cloud, and the barrier, the other way round.
    // The lane's thread numbered them in the order given; a key's command reaches the engine by
    // another road than an engine task's, so each waits here for the ones numbered before it.
    CallbackAwaiter<bool> inTurn([this, &gates, ticket, body = std::move(body),
                                  row = std::move(row)](CallbackAwaiter<bool>::Done done) {
        Strand* queue = gates.strand.get();
        gates.waiting.emplace(ticket, [this, queue, body, row, done] {
            queue->post([this, body, row, done] { return sendInTurn(body, row, done); });
        });
        for (auto next = gates.waiting.begin(); next != gates.waiting.end() && next->first == gates.next;
             next = gates.waiting.begin()) {
            auto send = std::move(next->second);
            gates.waiting.erase(next);
            ++gates.next;
            send();
        }
    });
    co_return co_await inTurn;
}

Task<void> GateControl::sendInTurn(std::string body, OpLogRow row, std::function<void(bool)> done) {
    bool taken = false;
    try {
        Task<bool> sent = sendCloudGate(std::move(body), std::move(row));
        taken = co_await sent;
    } catch (const std::exception& error) {
        m_ports.prompter.message(rt::kInfoPrefix + std::string(error.what()));
    }
    done(taken);
}

Task<bool> GateControl::sendCloudGate(std::string body, OpLogRow row) {
    const std::string url = m_settings.cloudApiBase + kGatePath;
    Task<std::string> request = m_ports.transport.HttpRequest(url, std::move(body), kGateTimeoutMs);
    const std::string reply = co_await request;
    // The barrier endpoint answers with the bare text 1 when it took the command.
    if (reply != "1") {
        m_ports.prompter.message(rt::kCloudGateRefused);
        co_return false;
    }
    Task<void> logged = logOperation(std::move(row));
    co_await logged;
    co_return true;
}

Task<void> GateControl::gateClick(int lane, int action) {
    Task<bool> command = GateCommand(lane, action);
    if (co_await command) {
        m_ports.prompter.message(rt::kOperationDone);
    }
}

Task<bool> GateControl::SendLaneBytes(int lane, std::string hexText) {
    const std::optional<LaneDeviceSlot> slot = m_ports.devices.lane(lane);
    const std::string model = record(lane).device_model;
    if (!slot) {
        co_return false;
    }
    std::shared_ptr<ControlSide> side = m_side;
    LaneDeviceSlot device = *slot;
    auto command = [side, device, model, lane, hexText] { return side->send(device, model, lane, hexText); };
    auto onControlThread = m_ports.control.run(lane, command);
    const ControlResult result = co_await onControlThread;
    for (const std::string& text : result.messages) {
        m_ports.prompter.message(text);
    }
    seen(LinkId::board(lane),
         result.messages.empty() && !result.done ? std::vector<std::string>{"屏显发送失败"} : result.messages,
         result.done);
    co_return result.done;
}

std::vector<std::string> GateControl::framesFor(int lane, const std::vector<std::string>& lines,
                                                const std::string& spoken, int first, int second) const {
    const CodePage codePage(m_settings.systemCodePage);
    const std::string& board = record(lane).control_model;
    std::vector<std::string> frames;
    if (board == "fk") {
        const TFangkong fangkong(codePage);
        frames.push_back(fangkong.BuildLinesFrame(lines, spoken, first, second));
        frames.push_back(fangkong.BuildPhraseFrame(spoken));
    } else if (board == "fko") {
        const TFangkong fangkong(codePage);
        for (int row = 1; row <= 4; ++row) {
            const std::size_t index = static_cast<std::size_t>(row - 1);
            const std::string text = index < lines.size() ? lines[index] : std::string();
            frames.push_back(fangkong.BuildRowFrame(text, spoken, first, second, row));
        }
        frames.push_back(fangkong.BuildPhraseFrame(spoken));
    } else {
        frames.push_back(TKFCARD(codePage).BuildScreenFrame(lines, spoken, first, second));
    }
    return frames;
}

Task<void> GateControl::ShowLaneMessage(int lane, std::vector<std::string> lines, std::string spoken,
                                        int first, int second) {
    const std::vector<std::string> frames = framesFor(lane, lines, spoken, first, second);
    for (const std::string& frame : frames) {
        Task<bool> send = SendLaneBytes(lane, frame);
        co_await send;
    }
}

Task<void> GateControl::ShowPaidExit(std::string plate, int lane) {
    try {
        Task<bool> open = GateCommand(lane, 0);
        co_await open;
        ConsoleView& view = m_ports.view.edit();
        view.pubfee = plate + rt::kPaidOpen;
        m_ports.view.publish();
    } catch (const std::exception& error) {
        m_ports.prompter.message(rt::kInfoPrefix + std::string(error.what()));
    }
    std::string first = plate + (record(lane).action == 1 ? rt::kGoodbye : rt::kWelcome);
    std::vector<std::string> lines{first, rt::kSelfParking, rt::kOneCarOneBar, rt::kSlowDown};
    Task<void> show = ShowLaneMessage(lane, std::move(lines), first, 0, 30);
    co_await show;
    ConsoleView& view = m_ports.view.edit();
    if (lane >= 1 && lane <= kLaneAreas) {
        view.fee[lane] = plate + rt::kPaidExit;
    }
    view.pubfee = plate + rt::kPaidExit;
    m_ports.view.publish();
}

} // namespace corvel
