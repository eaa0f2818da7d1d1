// SPDX-License-Identifier: GPL-3.0-or-later
// Scenario driver for a plate's road through the booth console, on a real SQLite file and the
// simulated camera libraries (barrier pulses and board frames through the lane-control thread).
//  1. Engine work per plate event with the cloud's wait taken out (an HTTP client that answers at
//     once): engine busy time per event one at a time (median, p99), then eight lanes fed at once
//     (events per second).
//  2. While the cloud simulator holds lane 1's report for 10 s: time from a recognition on lane 2
//     to its barrier pulse, its board frame and its local record.
//  3. While the cloud simulator delays every reply by 10 s, lanes 1 to 4 keep reporting plates
//     (their reports hang) and the engine is kept busy: time from an F-key or gate button handed
//     in to the simulated library's barrier pulse on lanes 5 to 8, as the console hands it in
//     (straight to the lane-control thread) and, for comparison, through the engine first.
//  4. The camera tool open inside the console on the same engine, finding cameras that take 5 s per
//     call (a search, a hand-added camera, a command on one): time from a recognition on each of the
//     eight lanes to its report, barrier pulse and local record, and how long a task posted to the
//     engine waits to run meanwhile.
//  5. A year of pictures (6 M files in day folders, kept under the build folder between runs): time
//     from a recognition to its local record, one car at a time, without and then while the
//     picture clean-up removes the oldest ones on its low-priority thread; how fast it removes them,
//     and what finding the oldest costs it against walking every file.
#include "bench_figure.h"

#include "app/engine_loop.h"
#include "app/lane_control.h"
#include "app/picture_cleaner.h"
#include "app/prompter.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "cloudsim/cloud_sim.h"
#include "console/devices/gate_control.h"
#include "console/road/plate_road.h"
#include "console/shell/console_lanes.h"
#include "devices/camera_libraries.h"
#include "devices/sim/sim_network.h"
#include "devices/tdemofun_unit.h"
#include "devices/vz_camera.h"
#include "platform/executable_folder.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/schema.h"
#include "tool/config_tool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kLanes = 8;
constexpr int kSlowCameraMs = 5000;

class SilentPrompter : public Prompter {
public:
    void message(const std::string&) override {}
    void notice(const std::string&, const std::string&) override {}
    void error(const std::string&) override {}
    void ask(const Question& q, Answer answer) override { answer(q.buttons.size()); }
};

/// The engine, timing every task it runs: the engine's busy time.
class TimedEngine : public Scheduler {
public:
    void post(Work task) override {
        m_loop.post([this, task = std::move(task)] {
            const auto start = Clock::now();
            task();
            m_busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        });
    }
    TimerId startTimer(std::chrono::milliseconds interval, Work fn) override {
        return m_loop.startTimer(interval, std::move(fn));
    }
    void stopTimer(TimerId id) override { m_loop.stopTimer(id); }
    EngineClock::time_point now() const override { return m_loop.now(); }
    void reportError(const std::string& text) override {
        std::fprintf(stderr, "engine error: %s\n", text.c_str());
    }
    bool invoke(const Work& fn) { return m_loop.invoke(fn); }
    double busyMs() const { return static_cast<double>(m_busyNs.load()) / 1e6; }
    void stop() { m_loop.stop(); }

private:
    EngineLoop m_loop;
    std::atomic<long long> m_busyNs{0};
};

/// A cloud that answers at once: the wait for it is not the engine's work.
class InstantCloud : public HttpClient {
public:
    HttpOutcome send(const HttpCall& call) override {
        HttpOutcome out;
        out.kind = HttpOutcome::Kind::Ok;
        out.status = 200;
        if (call.url.find("parkinglotareainfo") != std::string::npos) {
            out.body = R"({"code":0,"message":"","data":{"remainSpaceNum":10,"totalSpaceNum":50}})";
        } else if (call.url.find("parkinglotshow2") != std::string::npos) {
            out.body = R"({"code":0,"message":"","data":{"hour":"1小时5分","fee":6,"carType":1,"op_type":0,)"
                       R"("inoutid":"88","allamount":"120","discount":0}})";
        } else {
            out.body =
                R"({"code":0,"message":"","data":{"open":true,"screen":{"month_car":1,"remain_month":30,)"
                R"("min":65,"inoutid":"88"}}})";
        }
        return out;
    }
};

std::string laneListText() {
    nlohmann::json data = nlohmann::json::array();
    for (int lane = 1; lane <= kLanes; ++lane) {
        data.push_back({{"laneId", std::to_string(lane)},
                        {"laneName", "车道" + std::to_string(lane)},
                        {"ip", "127.0.0." + std::to_string(20 + lane)},
                        {"sn", "sn-" + std::to_string(lane)},
                        {"action", lane % 2 == 0 && lane != 2 ? 1 : 0},
                        {"device_model", "zsc3"},
                        {"control_model", "fko"},
                        {"parkinglotId", "10086"}});
    }
    return nlohmann::json{{"code", 0}, {"message", ""}, {"data", data}}.dump();
}

std::string cameraSite() {
    nlohmann::json cameras = nlohmann::json::array();
    for (int lane = 1; lane <= kLanes; ++lane) {
        cameras.push_back({{"ip", "127.0.0." + std::to_string(20 + lane)},
                           {"family", "zs"},
                           {"serial", "VZ" + std::to_string(lane)},
                           {"password", "qorvt"},
                           {"encrypted", 0}});
    }
    // Cameras of the site that are none of the lanes' and take 5 s to answer every call.
    for (int n = 1; n <= 2; ++n) {
        cameras.push_back({{"ip", "127.0.0." + std::to_string(40 + n)},
                           {"family", "zs"},
                           {"serial", "SLOW" + std::to_string(n)},
                           {"password", "qorvt"},
                           {"delayMs", kSlowCameraMs}});
    }
    cameras.push_back(
        {{"ip", "127.0.0.43"}, {"family", "qy"}, {"serial", "SLOWQY"}, {"delayMs", kSlowCameraMs}});
    return nlohmann::json{{"cameras", cameras}}.dump();
}

nlohmann::json cloudSeed(const std::vector<std::string>& monthlyPlates) {
    nlohmann::json lanes = nlohmann::json::parse(laneListText())["data"];
    return {{"parkinglots",
             {{{"id", "10086"},
               {"name", "基准停车场"},
               {"clientmode", 2},
               {"totalSpaces", 500},
               {"remainSpaces", 400},
               {"tariff", {{"freeMinutes", 15}, {"pricePerHour", 5}, {"dailyCap", 40}}},
               {"accounts", {{{"account", "demo"}, {"password", "123456"}, {"token", "tok-demo"}}}},
               {"lanes", lanes},
               {"monthCards",
                {{{"plates", monthlyPlates},
                  {"user_name", "张三"},
                  {"car_pay_type", 1},
                  {"expire", "2099-12-31"}}}}}}}};
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

std::string plateOf(int lane, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "京%c%05d", 'A' + lane, n);
    return text;
}

/// One console's road over a given HTTP client; built and torn down on the engine.
struct Console {
    Console(TimedEngine& loop, HttpClient& http, const std::filesystem::path& home,
            const std::string& cloudBase)
        : engine(loop), folder(home) {
        debugLog = std::make_unique<DebugLog>(folder);
        transport = std::make_unique<CloudTransport>(http, workers, prompter, *debugLog, nullptr);
        const CodePage gbk("GBK");
        sessions.replaceSession(
            *Session::fromReply(R"({"code":0,"data":{"id":"10086","token":"tok-demo"}})", gbk));
        auto laneList = LaneList::fromReply(laneListText(), gbk);
        sessions.replaceLaneList(*laneList);
        std::vector<std::string> ips;
        for (const LaneItem& item : laneList->lanes()) {
            ips.push_back(item.ip);
        }
        lanes = consoleLanes(ips, &*laneList);
        libraries = std::make_unique<CameraLibraries>(executableFolder() / "camsim");
        vzHold = libraries->vzSession().acquire();
        netUnit = std::make_unique<TDemoFun_Unit>(libraries->net());
        std::vector<LaneDeviceSlot> slots(lanes.size());
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            slots[i].ip = lanes[i].ip;
            slots[i].model = "zsc3";
            slots[i].deviceHandle = OpenVzCameraWithPassword(libraries->vz(), lanes[i].ip, "qorvt", {});
            slots[i].open = slots[i].deviceHandle > 0;
        }
        devices.reset(slots);
        engine.invoke([&] {
            database = std::make_unique<Database>(folder);
            ensureSchema(*database);
            showLanes(view.edit(), lanes);
            view.edit().clientmode = "2";
            auto switches = [](ConsoleSwitch which) {
                return which == ConsoleSwitch::senddata || which == ConsoleSwitch::isopen ||
                       which == ConsoleSwitch::feeshow;
            };
            gates = std::make_unique<GateControl>(
                GateControl::Ports{engine, prompter, *transport, sessions, control, devices, *libraries,
                                   *netUnit, view},
                GateControl::Settings{folder, cloudBase, "GBK", switches, [] { return std::string("demo"); }},
                lanes);
            RoadHooks hooks;
            hooks.database = [this] { return database.get(); };
            hooks.switches = switches;
            hooks.noNetwork = [] { return false; };
            hooks.worker = [] { return std::string("demo"); };
            hooks.reloadRecords = [this] {
                lastRecord = Clock::now();
                ++recordsWritten;
            };
            road = std::make_unique<PlateRoad>(
                engine, RoadPorts{prompter, *transport, sessions, view, *gates, *debugLog, followed}, hooks,
                RoadSettings{cloudBase, "GBK", 20000}, lanes);
        });
    }
    ~Console() {
        engine.invoke([&] {
            road.reset();
            gates.reset();
            database.reset();
        });
        control.stop();
        workers.stop();
        for (const auto& slot : slots()) {
            libraries->vz().VzLPRClient_Close(slot.deviceHandle);
        }
        vzHold.reset();
    }
    std::vector<LaneDeviceSlot> slots() const {
        std::vector<LaneDeviceSlot> all;
        for (int lane = 1; lane <= devices.count(); ++lane) {
            all.push_back(*devices.lane(lane));
        }
        return all;
    }
    void recognise(int lane, const std::string& plate) { road->accept(LaneHandover{lane, plate, 1, "", ""}); }
    void waitForRecords(int count) {
        while (recordsWritten.load() < count) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    TimedEngine& engine;
    std::filesystem::path folder;
    SilentPrompter prompter;
    WorkerPool workers{8};
    std::unique_ptr<DebugLog> debugLog;
    std::unique_ptr<CloudTransport> transport;
    SessionHolder sessions;
    ConsoleViewModel view;
    FollowedExit followed;
    std::vector<ConsoleLane> lanes;
    std::unique_ptr<CameraLibraries> libraries;
    LibrarySession::Handle vzHold;
    std::unique_ptr<TDemoFun_Unit> netUnit;
    LaneDevices devices;
    LaneControl control;
    std::unique_ptr<Database> database;
    std::unique_ptr<GateControl> gates;
    std::unique_ptr<PlateRoad> road;
    std::atomic<int> recordsWritten{0};
    std::atomic<Clock::time_point> lastRecord{};
};

void engineWork(const std::filesystem::path& folder) {
    TimedEngine engine;
    InstantCloud cloud;
    {
        Console console(engine, cloud, folder / "instant", "http://127.0.0.1:9");
        // One event at a time: all of the engine's busy time meanwhile is that event's.
        std::vector<double> perEvent;
        int written = 0;
        for (int i = 0; i < 400; ++i) {
            const int lane = 1 + i % kLanes;
            const double before = engine.busyMs();
            console.recognise(lane, plateOf(lane, i));
            console.waitForRecords(++written);
            perEvent.push_back(engine.busyMs() - before);
        }
        std::printf("engine work per plate event (one at a time, %zu events, cloud wait excluded):\n",
                    perEvent.size());
        std::printf("  median %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(perEvent, 0.5),
                    percentile(perEvent, 0.99), percentile(perEvent, 1.0));

        // Eight lanes fed at once.
        constexpr int kPerLane = 100;
        const double busyBefore = engine.busyMs();
        const auto start = Clock::now();
        std::vector<std::thread> cameras;
        for (int lane = 1; lane <= kLanes; ++lane) {
            cameras.emplace_back([&console, lane] {
                for (int n = 0; n < kPerLane; ++n) {
                    console.recognise(lane, plateOf(lane, 1000 + n));
                }
            });
        }
        for (auto& camera : cameras) {
            camera.join();
        }
        written += kLanes * kPerLane;
        console.waitForRecords(written);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double busy = engine.busyMs() - busyBefore;
        std::printf("eight lanes at once (%d events): %.0f events/s, engine busy %.3f ms per event\n",
                    kLanes * kPerLane, kLanes * kPerLane / seconds, busy / (kLanes * kPerLane));
    }
    engine.stop();
}

void hungLane(const std::filesystem::path& folder) {
    std::vector<std::string> plates;
    for (int n = 0; n < 40; ++n) {
        plates.push_back(plateOf(2, n));
    }
    plates.push_back(plateOf(1, 0));
    cloudsim::CloudSim sim;
    if (auto error = sim.seed(cloudSeed(plates)); error || !sim.start()) {
        std::fprintf(stderr, "cloud simulator: %s\n", error ? error->c_str() : "cannot start");
        return;
    }
    cloudsim::Fault hang;
    hang.path = "/parkinglotapi/incar";
    hang.kind = cloudsim::FaultKind::Delay;
    hang.delayMs = 10000;
    hang.match = "\"sn-1\"";
    sim.setFault(hang);
    TimedEngine engine;
    CurlHttpClient http;
    {
        Console console(engine, http, folder / "hung", sim.baseUrl());
        const auto held = Clock::now();
        console.recognise(1, plateOf(1, 0));
        std::vector<double> toBarrier, toFrame, toRecord;
        const std::string ip = "127.0.0.22";
        for (int n = 0; n < 40 && Clock::now() - held < std::chrono::seconds(8); ++n) {
            const std::size_t barriers = camsim::simNetwork().barrierEvents(ip).size();
            const std::size_t frames = camsim::simNetwork().serialSends(ip).size();
            const int records = console.recordsWritten.load();
            const auto wall = std::chrono::system_clock::now();
            const auto start = Clock::now();
            console.recognise(2, plateOf(2, n));
            double frameMs = -1;
            while (console.recordsWritten.load() == records) {
                if (frameMs < 0 && camsim::simNetwork().serialSends(ip).size() > frames) {
                    frameMs = Ms(Clock::now() - start).count();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            toRecord.push_back(Ms(console.lastRecord.load() - start).count());
            const auto events = camsim::simNetwork().barrierEvents(ip);
            if (events.size() > barriers) {
                toBarrier.push_back(Ms(events.back().time - wall).count());
            }
            toFrame.push_back(frameMs < 0 ? toRecord.back() : frameMs);
        }
        const bool stillHeld = console.recordsWritten.load() == static_cast<int>(toRecord.size());
        std::printf("lane 2 while lane 1's report hangs 10 s (%zu recognitions, lane 1 still waiting: %s):\n",
                    toRecord.size(), stillHeld ? "yes" : "no");
        std::printf("  to barrier pulse: median %.2f ms, p99 %.2f ms (%zu pulses)\n",
                    percentile(toBarrier, 0.5), percentile(toBarrier, 0.99), toBarrier.size());
        std::printf("  to first board frame: median %.2f ms, p99 %.2f ms\n", percentile(toFrame, 0.5),
                    percentile(toFrame, 0.99));
        std::printf("  to local record: median %.2f ms, p99 %.2f ms\n", percentile(toRecord, 0.5),
                    percentile(toRecord, 0.99));
        console.waitForRecords(static_cast<int>(toRecord.size()) + 1);
        std::printf("  lane 1's car recorded after %.1f s\n",
                    std::chrono::duration<double>(Clock::now() - held).count());
    }
    engine.stop();
    sim.stop();
}

/// Keeps the engine busy in slices of kSlice, one queued behind the other, until stopped.
class EngineHog {
public:
    static constexpr auto kSlice = std::chrono::milliseconds(20);
    explicit EngineHog(TimedEngine& engine) : m_engine(engine) {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                if (m_queued.load() < 2) {
                    ++m_queued;
                    m_engine.post([this] {
                        const auto until = Clock::now() + kSlice;
                        while (Clock::now() < until) {
                        }
                        --m_queued;
                    });
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~EngineHog() {
        m_stop = true;
        m_thread.join();
    }

private:
    TimedEngine& m_engine;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queued{0};
    std::thread m_thread;
};

void gateKeys(const std::filesystem::path& folder) {
    cloudsim::CloudSim sim;
    if (auto error = sim.seed(cloudSeed({plateOf(0, 0)})); error || !sim.start()) {
        std::fprintf(stderr, "cloud simulator: %s\n", error ? error->c_str() : "cannot start");
        return;
    }
    constexpr int kCloudDelayMs = 10000;
    for (const char* path :
         {"/parkinglotapi/incar", "/parkinglotapi/outcar", "/pay/parkinglotshow2",
          "/parkinglotapi/parkinglotareainfo", "/parkinglotapi/upload", "/parkinglotapi/gate",
          "/parkinglotapi/hallpop", "/parkinglotapi/orderdetail", "/parkinglotapi/getworkeramount"}) {
        cloudsim::Fault slow;
        slow.path = path;
        slow.kind = cloudsim::FaultKind::Delay;
        slow.delayMs = kCloudDelayMs;
        sim.setFault(slow);
    }
    TimedEngine engine;
    CurlHttpClient http;
    {
        Console console(engine, http, folder / "keys", sim.baseUrl());
        const auto key = console.gates->keyCommand();
        TaskScope engineKeys;

        // Lanes 1 to 4 report a plate every 200 ms each; every report hangs on the cloud.
        std::atomic<bool> feeding{true};
        std::thread cameras([&] {
            for (int n = 0; feeding.load(); ++n) {
                for (int lane = 1; lane <= 4; ++lane) {
                    console.recognise(lane, plateOf(lane, 5000 + n));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        auto hog = std::make_unique<EngineHog>(engine);

        // One key at a time on lanes 5 to 8: from the key handed in to the library's pulse.
        const auto measure = [&](int presses, const std::function<void(int lane)>& handIn) {
            std::vector<double> toPulse;
            int missed = 0;
            for (int n = 0; n < presses; ++n) {
                const int lane = 5 + n % 4;
                const std::string ip = "127.0.0." + std::to_string(20 + lane);
                const std::size_t before = camsim::simNetwork().barrierEvents(ip).size();
                const auto wall = std::chrono::system_clock::now();
                handIn(lane);
                const auto deadline = Clock::now() + std::chrono::seconds(5);
                std::vector<camsim::BarrierEvent> events;
                do {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    events = camsim::simNetwork().barrierEvents(ip);
                } while (events.size() == before && Clock::now() < deadline);
                if (events.size() == before) {
                    ++missed;
                } else {
                    toPulse.push_back(Ms(events[before].time - wall).count());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::printf(
                "  median %.3f ms, p99 %.3f ms, max %.3f ms (%zu pulses, %d without a pulse in 5 s)\n",
                percentile(toPulse, 0.5), percentile(toPulse, 0.99), percentile(toPulse, 1.0), toPulse.size(),
                missed);
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the reports are hanging by now
        std::printf(
            "F-key / gate button to barrier pulse, every cloud reply delayed %d s, plates on lanes 1-4,\n"
            "engine held in %lld ms slices (budget 50 ms):\n",
            kCloudDelayMs / 1000, static_cast<long long>(EngineHog::kSlice.count()));
        std::printf(" as the console hands it in (straight to the lane-control thread):\n");
        measure(200, [&](int lane) { console.control.submit(lane, [key, lane] { key(lane, 0, false); }); });
        std::printf(" for comparison, through the engine first:\n");
        measure(50, [&](int lane) {
            engine.post([&console, &engineKeys, &engine, lane] {
                engineKeys.spawn(engine, console.gates->gateClick(lane, 0));
            });
        });

        hog.reset();
        feeding = false;
        cameras.join();
        // Let the hanging requests come back before the console goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(kCloudDelayMs + 1000));
        engine.invoke([&] { engineKeys.cancelAll(); });
    }
    engine.stop();
    sim.stop();
}

/// The tool's sweep reaches no host: the advanced search is not what this scenario measures.
class NoHosts : public HostProbe {
public:
    bool ping(const std::string&) override { return false; }
    bool probePort(const std::string&, std::uint16_t) override { return false; }
};

class NoChooser : public LaneDirectionChooser {
public:
    void AskLaneDirection(const std::string&, const std::string&, const std::string&, const std::string&,
                          Answer answer) override {
        answer(0);
    }
};

void toolInConsole(const std::filesystem::path& folder) {
    cloudsim::CloudSim sim;
    std::vector<std::string> plates;
    for (int lane = 1; lane <= kLanes; ++lane) {
        for (int n = 0; n < 10; ++n) {
            plates.push_back(plateOf(lane, 7000 + n));
        }
    }
    if (auto error = sim.seed(cloudSeed(plates)); error || !sim.start()) {
        std::fprintf(stderr, "cloud simulator: %s\n", error ? error->c_str() : "cannot start");
        return;
    }
    TimedEngine engine;
    CurlHttpClient http;
    {
        Console console(engine, http, folder / "tool", sim.baseUrl());
        // The tool window on the console's engine and libraries, as "相机工具" opens it.
        SilentPrompter toolPrompter;
        WorkerPool toolWorkers{12};
        DebugLog toolLog(folder / "tool");
        CloudTransport toolCloud(http, toolWorkers, toolPrompter, toolLog, nullptr);
        TDemoFun_Unit toolNet(console.libraries->net());
        SessionHolder toolSessions;
        NoChooser chooser;
        ToolViewModel toolView;
        ProgramSettings settings;
        settings.discoverySubnets = {"127.0.9"};
        settings.cameraConfigServiceUrl = sim.baseUrl() + "/camera/cfgcreate.php"; // loopback only
        std::unique_ptr<ConfigTool> tool;
        engine.invoke([&] {
            tool = std::make_unique<ConfigTool>(toolView,
                                                ConfigTool::Ports{engine, toolPrompter, *console.libraries,
                                                                  toolNet, toolCloud, toolSessions, chooser,
                                                                  nullptr, std::make_shared<NoHosts>()},
                                                settings, Folders{folder / "tool", folder / "tool"});
            tool->FormCreate();
        });
        // Recognitions on the eight lanes in turn, one every 100 ms, while operate() runs again and
        // again on a thread of its own; the figures of each.
        const auto measure = [&](const char* title, int rounds, const std::function<void()>& operate) {
            std::atomic<bool> operating{true};
            std::thread operatorHands([&] {
                while (operating.load()) {
                    operate();
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            // The engine's own latency: a task posted every 10 ms, how long it waits to run.
            std::vector<double> engineWait;
            std::atomic<bool> probing{true};
            std::thread prober([&] {
                while (probing.load()) {
                    auto ran = std::make_shared<std::promise<Clock::time_point>>();
                    auto when = ran->get_future();
                    const auto posted = Clock::now();
                    engine.post([ran] { ran->set_value(Clock::now()); });
                    engineWait.push_back(Ms(when.get() - posted).count());
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            std::vector<double> toReport, toBarrier, toRecord;
            const auto start = Clock::now();
            for (int n = 0; n < rounds; ++n) {
                for (int lane = 1; lane <= kLanes; ++lane) {
                    const std::string ip = "127.0.0." + std::to_string(20 + lane);
                    const std::size_t barriers = camsim::simNetwork().barrierEvents(ip).size();
                    const int records = console.recordsWritten.load();
                    const std::size_t requests = sim.requests().size();
                    const auto wall = std::chrono::system_clock::now();
                    const auto sent = Clock::now();
                    console.recognise(lane, plateOf(lane, 7000 + n % 10));
                    double reportMs = -1;
                    while (console.recordsWritten.load() == records &&
                           Clock::now() - sent < std::chrono::seconds(60)) {
                        if (reportMs < 0 && sim.requests().size() > requests) {
                            reportMs = Ms(Clock::now() - sent).count();
                        }
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    toRecord.push_back(Ms(console.lastRecord.load() - sent).count());
                    toReport.push_back(reportMs < 0 ? toRecord.back() : reportMs);
                    const auto events = camsim::simNetwork().barrierEvents(ip);
                    if (events.size() > barriers) {
                        toBarrier.push_back(Ms(events.back().time - wall).count());
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            probing = false;
            prober.join();
            operating = false;
            operatorHands.join();
            std::printf("%s (%zu recognitions in %.1f s):\n", title, toRecord.size(), seconds);
            std::printf("  to cloud report: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                        percentile(toReport, 0.5), percentile(toReport, 0.99), percentile(toReport, 1.0));
            std::printf("  to barrier pulse: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu pulses)\n",
                        percentile(toBarrier, 0.5), percentile(toBarrier, 0.99), percentile(toBarrier, 1.0),
                        toBarrier.size());
            std::printf("  to local record: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                        percentile(toRecord, 0.5), percentile(toRecord, 0.99), percentile(toRecord, 1.0));
            std::printf(
                "  a task posted to the engine waits: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu tasks)\n",
                percentile(engineWait, 0.5), percentile(engineWait, 0.99), percentile(engineWait, 1.0),
                engineWait.size());
        };

        std::printf("the camera tool open inside the console on the same engine, its cameras taking %d s per "
                    "call:\n",
                    kSlowCameraMs / 1000);
        // What the operator does in the tool: a search (it finds the slow cameras), a camera added
        // by hand, its row chosen and "一键自动配置" (a command on it), again and again.
        measure(" the tool as it is, every camera call on a worker", 20, [&] {
            engine.post([&tool] { tool->btnStartSearchDevClick(false); });
            engine.post([&tool] { tool->Button4Click("127.0.0.42"); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            engine.post([&tool] {
                for (int row = 1; row < kGridRows; ++row) {
                    if (tool->grid().cell(row, kColIp) == "127.0.0.41") {
                        tool->DeviceListClick(row);
                    }
                }
                tool->runCommand("BitBtn6");
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        int listed = 0;
        engine.invoke([&] { listed = tool->grid().entryCount(); });
        std::printf("  (%d cameras listed by the tool meanwhile)\n", listed);
        // For comparison: one found camera's calls made on the engine, as the tool's device-found
        // handler made them before (open, hardware information, board, encryption state).
        bool handled = false;
        measure(" for comparison, one found camera's calls made on the engine", 2, [&] {
            if (!handled) {
                handled = true;
                engine.post([&console] {
                    VzLibrary& vz = console.libraries->vz();
                    const int handle = OpenVzCamera(vz, "127.0.0.41", "qorvt", {});
                    int model = 0;
                    std::array<char, 256> mac{};
                    std::array<char, 256> serial{};
                    std::array<unsigned char, 16> reserved{};
                    vz.VzLPRClient_GetHwInfo(handle, &model, mac.data(), serial.data(), 256, reserved.data());
                    int board = 0;
                    std::int64_t version = 0;
                    vz.VzLPRClient_GetHwBoardVersion(handle, &board, &version);
                    std::array<unsigned char, kVzEmsRecordSize> ems{};
                    vz.VzLPRClient_GetEMS(handle, ems.data());
                    vz.VzLPRClient_Close(handle);
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        engine.invoke([&] { tool->FormClose(); });
        // The tool's slow calls still under way end before what they use goes.
        toolWorkers.stop(std::chrono::milliseconds(4 * kSlowCameraMs));
        engine.invoke([&] { tool.reset(); });
    }
    engine.stop();
    sim.stop();
}

/// One figure of the benchmark report: name, budget, measured, and the old way's figure if any.
void figure(const char* name, const std::string& budget, const std::string& measured,
            const std::string& oldWay, bench::Verdict verdict = bench::Verdict::none) {
    bench::printFigure(name, budget, measured, oldWay == "-" ? oldWay : "old way: " + oldWay, verdict);
}

std::string millis(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

/// A year of a busy booth: 6 M pictures, 16 438 a day, in three picture folders.
constexpr int kYearDays = 365;
constexpr std::size_t kPerDayPerRoot = 6'000'000 / (kYearDays * 3);
const char* const kPictureRoots[] = {"Result", "Picture", "pic"};

std::string dayName(int index) {
    using namespace std::chrono;
    const year_month_day day{sys_days{year{2025} / January / 1} + days{index}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

/// Makes the empty pictures of one day that are missing.
std::size_t fillDay(const std::filesystem::path& tree, int index) {
    std::size_t made = 0;
    for (const char* root : kPictureRoots) {
        const auto folder = tree / root / dayName(index);
        std::filesystem::create_directories(folder);
        for (std::size_t i = 0; i < kPerDayPerRoot; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%06zu_0_京A%05zu.jpg", dayName(index).c_str(), i, i % 100000);
            const int fd = ::open((folder / name).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd >= 0) {
                ::close(fd);
                ++made;
            }
        }
    }
    return made;
}

/// The kept tree of `days` days of pictures at a year's daily rate: built once, topped up after
/// each run. A disk that cannot make 6 M files in reasonable time gets fewer days
/// (CORVEL_BENCH_PICTURE_DAYS); the figures that grow with the number of files are then scaled.
std::filesystem::path pictureTree(int days) {
    const auto tree =
        executableFolder().parent_path() / "bench-data" / ("pictures-" + std::to_string(days) + "-days");
    const auto complete = tree / "complete";
    if (!std::filesystem::exists(complete)) {
        std::printf("building %zu empty pictures in %s (once)...\n", days * kPerDayPerRoot * 3, tree.c_str());
        std::fflush(stdout);
        const auto start = Clock::now();
        for (int day = 0; day < days; ++day) {
            fillDay(tree, day);
        }
        std::ofstream(complete) << days << "\n";
        std::printf("  built in %.0f s\n", std::chrono::duration<double>(Clock::now() - start).count());
    }
    return tree;
}

/// A disk that is short of room until the clean-up has removed a given number of files: the
/// cleaner asks once per file it removes.
class ShortUntil final : public FreeSpaceSource {
public:
    explicit ShortUntil(std::uint64_t asks) : m_left(asks) {}
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path&) override {
        return m_left.fetch_sub(1) > 0 ? 0 : std::uint64_t{1} << 40;
    }

private:
    std::atomic<std::int64_t> m_left;
};

void picturesScenario(const std::filesystem::path& folder) {
    int days = kYearDays;
    if (const char* wanted = std::getenv("CORVEL_BENCH_PICTURE_DAYS")) {
        days = std::clamp(std::atoi(wanted), 4, kYearDays);
    }
    const auto tree = pictureTree(days);
    std::vector<std::filesystem::path> roots;
    for (const char* root : kPictureRoots) {
        roots.push_back(tree / root);
    }
    // What the clean-up removes in this run: the oldest three days.
    constexpr int kDaysRemoved = 3;
    const std::uint64_t toRemove = kDaysRemoved * kPerDayPerRoot * std::size(kPictureRoots);

    // The old way of finding the oldest pictures: walking every file.
    auto start = Clock::now();
    std::size_t walked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        walked += entry.is_regular_file() ? 1 : 0;
    }
    const double walkMs = Ms(Clock::now() - start).count();

    // A check with room enough: one statvfs.
    DiskFreeSpace disk;
    PictureCleaner roomy(roots, tree, PictureCleanupRules{1, 0}, disk,
                         [] { return std::string("20260101"); });
    start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        roomy.runOnce();
    }
    const double roomyMs = Ms(Clock::now() - start).count() / 100;

    // Finding the oldest day and taking one file from it.
    // The cleaner asks before the pass, before the first day and before each file it removes.
    ShortUntil one(3);
    PictureCleaner single(roots, tree, PictureCleanupRules{1, 0}, one,
                          [] { return std::string("20260101"); });
    start = Clock::now();
    const CleanupPass firstPass = single.runOnce();
    const double findMs = Ms(Clock::now() - start).count();

    TimedEngine engine;
    InstantCloud cloud;
    {
        Console console(engine, cloud, folder / "pictures", "http://127.0.0.1:9");
        int written = 0;
        const auto carsOneByOne = [&](int count, int base) {
            std::vector<double> latency;
            for (int i = 0; i < count; ++i) {
                const int lane = 1 + i % kLanes;
                const auto posted = Clock::now();
                console.recognise(lane, plateOf(lane, base + i));
                console.waitForRecords(++written);
                latency.push_back(Ms(Clock::now() - posted).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return latency;
        };
        carsOneByOne(50, 0); // warm the database and the caches
        const auto quiet = carsOneByOne(400, 1000);

        ShortUntil shortOfRoom(static_cast<std::int64_t>(toRemove) + 2);
        PictureCleaner cleaner(roots, tree, PictureCleanupRules{1, 0}, shortOfRoom,
                               [] { return std::string("20260101"); });
        std::atomic<bool> passDone{false};
        std::string reportLine;
        start = Clock::now();
        cleaner.start(std::chrono::hours(1), [&](const std::string& line) {
            reportLine = line;
            passDone = true;
        });
        std::vector<double> busy;
        int base = 5000;
        while (!passDone && Clock::now() - start < std::chrono::minutes(10)) {
            auto more = carsOneByOne(50, base);
            base += 50;
            busy.insert(busy.end(), more.begin(), more.end());
        }
        const double cleanupSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        cleaner.stop();

        std::printf("a year of pictures: %zu files in %d day folders of 3 picture folders (%s)\n", walked,
                    days * 3, tree.c_str());
        std::printf("  cars one at a time, recognition to local record: quiet median %.2f ms p99 %.2f ms; "
                    "while the clean-up runs median %.2f ms p99 %.2f ms (%zu cars)\n",
                    percentile(quiet, 0.5), percentile(quiet, 0.99), percentile(busy, 0.5),
                    percentile(busy, 0.99), busy.size());
        std::printf("  clean-up: %s in %.1f s (%.0f files/s); its first pass found %s as the oldest day\n",
                    reportLine.c_str(), cleanupSeconds, static_cast<double>(toRemove) / cleanupSeconds,
                    firstPass.oldestKept.c_str());
        // "Unchanged" allows the spread two runs of a p99 over about a thousand cars show on a quiet
        // machine (up to a quarter); beyond it the clean-up is what delays the passages.
        const double quietP99 = percentile(quiet, 0.99);
        const double busyP99 = percentile(busy, 0.99);
        figure("plate event p99 while the picture clean-up runs",
               "the quiet p99 (" + millis(quietP99) + ") +25%", millis(busyP99),
               "no clean-up: the disk fills", bench::verdict(busyP99 <= quietP99 * 1.25));
        figure("picture clean-up, check with room enough", "-", millis(roomyMs), "-");
        // Walking every file grows with their number: scaled to a year when fewer days were built.
        const double yearWalkMs = walkMs * kYearDays / days;
        figure("picture clean-up, finding the oldest day and removing one file", "-", millis(findMs),
               "walking every file " + millis(yearWalkMs) +
                   (days < kYearDays
                        ? " (" + millis(walkMs) + " for " + std::to_string(walked) + " files, scaled)"
                        : std::string()));
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.0f files/s", static_cast<double>(toRemove) / cleanupSeconds);
        figure("picture clean-up, removal rate (low priority, cars passing)", "-", rate, "-");
    }
    engine.stop();
    // The run removed the oldest days (and one file of the next): put them back for the next run.
    for (int day = 0; day <= kDaysRemoved; ++day) {
        fillDay(tree, day);
    }
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    // With names ("engine", "hung", "keys"), only those scenarios run.
    const auto wanted = [&](const char* name) {
        if (argc < 2) {
            return true;
        }
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == name) {
                return true;
            }
        }
        return false;
    };
    const auto folder =
        std::filesystem::temp_directory_path() / ("corvel-road-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "instant");
    std::filesystem::create_directories(folder / "hung");
    std::filesystem::create_directories(folder / "keys");
    std::filesystem::create_directories(folder / "tool");
    if (!corvel::camsim::simNetwork().loadSiteText(corvel::cameraSite())) {
        std::fprintf(stderr, "camera site: %s\n", corvel::camsim::simNetwork().error().c_str());
        return 1;
    }
    if (wanted("engine")) {
        corvel::engineWork(folder);
    }
    if (wanted("hung")) {
        corvel::hungLane(folder);
    }
    if (wanted("keys")) {
        corvel::gateKeys(folder);
    }
    if (wanted("tool")) {
        corvel::toolInConsole(folder);
    }
    if (wanted("pictures")) {
        std::filesystem::create_directories(folder / "pictures");
        corvel::picturesScenario(folder);
    }
    corvel::camsim::simNetwork().loadSiteText("{}");
    std::filesystem::remove_all(folder);
    return 0;
}
