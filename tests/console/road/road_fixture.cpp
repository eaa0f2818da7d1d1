// SPDX-License-Identifier: GPL-3.0-or-later
#include "road_fixture.h"

#include "devices/sim/sim_network.h"
#include "devices/vz_camera.h"
#include "store/schema.h"
#include "support/build_paths.h"

namespace corvel::test {

namespace {

// Decodes the hand-written replies and the recorded board frames. The gate and road settings below
// name the same code page as the string "GBK", and the two have to agree or the frames would read
// back as other text.
const CodePage kGbk("GBK");

// Each address here has a partner in kLanes, and SetUp opens the cameras by the same literals, so
// an address changed in one place has to change in all three.
std::string cameraSite() {
    return R"({"cameras": [
      {"ip": "127.0.0.21", "family": "zs", "serial": "VZ0001A", "password": "qorvt", "encrypted": 0},
      {"ip": "127.0.0.31", "family": "qy", "serial": "QY0001", "password": "482915"},
      {"ip": "127.0.0.51", "family": "hx", "serial": "HX0001"},
      {"ip": "127.0.0.61", "family": "xlt", "serial": "XLT0001"},
      {"ip": "127.0.0.41", "family": "hk", "serial": "HK0001", "password": "hk12345"}
    ]})";
}

// Goes both into the cloud's seed and into the lane list reply of SetUp, so the cloud and the
// console know the same serial numbers and models. The order counts: the first entry becomes lane
// 1, the second lane 2. Action 0 is an entry, 1 an exit.
const char* kLanes = R"([
  {"laneId": "1", "laneName": "东入口", "ip": "127.0.0.21", "sn": "sn-in-1", "action": 0,
   "device_model": "zsc3", "control_model": "fko", "parkinglotId": "10086"},
  {"laneId": "2", "laneName": "东出口", "ip": "127.0.0.31", "sn": "sn-out-1", "action": 1,
   "device_model": "qy", "control_model": "fk", "parkinglotId": "10086"},
  {"laneId": "3", "laneName": "西出口", "ip": "127.0.0.51", "sn": "sn-out-2", "action": 1,
   "device_model": "hx", "control_model": "", "parkinglotId": "10086"},
  {"laneId": "4", "laneName": "西入口", "ip": "127.0.0.61", "sn": "sn-in-2", "action": 0,
   "device_model": "xlt", "control_model": "fk", "parkinglotId": "10086"},
  {"laneId": "5", "laneName": "北出口", "ip": "127.0.0.41", "sn": "sn-out-3", "action": 1,
   "device_model": "hk", "hkpasswd": "hk12345", "control_model": "fk", "parkinglotId": "10086"}
])";

// The tests' expected numbers rest on this seed. A stay of 65 minutes is expected to cost 10 yuan,
// and 10 free spaces become 11 after an exit or 9 after an entry. Plate 京A54321 has both a monthly
// card and a stay, so it can leave without paying.
nlohmann::json cloudSeed() {
    nlohmann::json seed = nlohmann::json::parse(R"({"parkinglots": [{
        "id": "10086", "name": "测试停车场", "clientmode": 2, "closegate": "0",
        "totalSpaces": 50, "remainSpaces": 10,
        "tariff": {"freeMinutes": 15, "pricePerHour": 5, "dailyCap": 40},
        "accounts": [{"account": "demo", "password": "123456", "token": "tok-demo"}],
        "monthCards": [
          {"plates": ["京A12345", "京A54321"], "user_name": "张三", "car_pay_type": 1, "expire": "2099-12-31"}
        ],
        "stays": [
          {"plate": "京B65432", "laneSn": "sn-in-1", "minutesAgo": 65},
          {"plate": "京C11111", "laneSn": "sn-in-1", "minutesAgo": 65},
          {"plate": "京D22222", "laneSn": "sn-in-1", "minutesAgo": 65},
          {"plate": "京A54321", "laneSn": "sn-in-1", "minutesAgo": 30}
        ]}]})");
    seed["parkinglots"][0]["lanes"] = nlohmann::json::parse(kLanes);
    return seed;
}

} // namespace

// Builds from the bottom up, since later parts hold references to earlier ones: cameras, cloud,
// store, session and lanes, library handles, then the gates, and last the road that uses them.
void RoadFixture::SetUp() {
    // The simulated cameras have to exist before a library opens one by its address.
    ASSERT_TRUE(camsim::simNetwork().loadSiteText(cameraSite())) << camsim::simNetwork().error();
    program = root / "program";
    std::filesystem::create_directories(program);
    sim = std::make_unique<cloudsim::CloudSim>();
    auto error = sim->seed(cloudSeed());
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(sim->start());
    debugLog = std::make_unique<DebugLog>(program);
    transport = std::make_unique<CloudTransport>(http, workers, prompter, *debugLog, nullptr);
    database = std::make_unique<Database>(program);
    ensureSchema(*database);

    // The session is made from a reply text instead of a login; its token and car park id have to
    // match the account and car park of cloudSeed().
    auto session =
        Session::fromReply(R"({"code":0,"message":"","data":{"id":"10086","token":"tok-demo"}})", kGbk);
    ASSERT_TRUE(session);
    sessions.replaceSession(*session);
    auto laneList =
        LaneList::fromReply(std::string(R"({"code":0,"message":"","data":)") + kLanes + "}", kGbk);
    ASSERT_TRUE(laneList);
    sessions.replaceLaneList(*laneList);
    std::vector<std::string> ips;
    for (const LaneItem& item : laneList->lanes()) {
        ips.push_back(item.ip);
    }
    lanes = consoleLanes(ips, &*laneList);
    showLanes(view.edit(), lanes);
    // The fee query starts the order timer in client mode 2 but not in mode 1, so tests that count
    // orderTimeStarts depend on this value.
    view.edit().clientmode = "2";
    view.publish();

    libraries = std::make_unique<CameraLibraries>(camsimFolder());
    // The library sessions are held from before the first camera is opened until TearDown has
    // closed the last one.
    vzHold = libraries->vzSession().acquire();
    netHold = libraries->netSession().acquire();
    iceHold = libraries->iceSession().acquire();
    netUnit = std::make_unique<TDemoFun_Unit>(libraries->net());
    std::vector<LaneDeviceSlot> slots(lanes.size());
    // Slot i belongs to lane i + 1, because both vectors keep the order of the lane list.
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        slots[i].ip = lanes[i].ip;
        slots[i].model = lanes[i].record.device_model;
    }
    slots[0].deviceHandle = OpenVzCameraWithPassword(libraries->vz(), "127.0.0.21", "qorvt", {});
    // The two libraries count handles differently: here 0 means failure, while the NetSDK login
    // below may return 0 as a good handle.
    slots[0].open = slots[0].deviceHandle > 0;
    slots[1].deviceHandle = netUnit->loginQYDev("127.0.0.31", prompter);
    slots[1].open = slots[1].deviceHandle >= 0;
    slots[2].icePreviewHandle =
        libraries->ice().ICE_IPCSDK_OpenPreview("127.0.0.51", 1, 1, nullptr, nullptr, nullptr);
    slots[3].hvConnection = libraries->hv().HVAPI_OpenEx("127.0.0.61", nullptr);
    // The fifth slot is left out on purpose of the check: the Hikvision lane gets no library
    // handle and its barrier goes through the cloud.
    ASSERT_TRUE(slots[0].open && slots[1].open && slots[2].icePreviewHandle && slots[3].hvConnection);
    devices.reset(slots);

    // Looks into the map at each call, so a test can turn a switch on in the middle of its run. A
    // switch that was never set counts as off, and find() keeps the question from adding an entry.
    auto switchOn = [this](ConsoleSwitch which) {
        auto found = switches.find(which);
        return found != switches.end() && found->second;
    };
    GateControl::Ports gatePorts{scheduler, prompter,   *transport, sessions, control,
                                 devices,   *libraries, *netUnit,   view};
    GateControl::Settings gateSettings{program, sim->baseUrl(), "GBK", switchOn,
                                       [] { return std::string("demo"); }};
    // The operator name "demo" from these settings is what the tests expect as worker_id in the
    // operation log.
    gates = std::make_unique<GateControl>(gatePorts, gateSettings, lanes);

    RoadPorts ports{prompter, *transport, sessions, view, *gates, *debugLog, followed};
    // The hooks stand in for the rest of the console. Most only count or store their calls, so a
    // test can check that the road asked for something without a timer or window being there.
    RoadHooks hooks;
    hooks.database = [this] { return database.get(); };
    hooks.switches = switchOn;
    hooks.noNetwork = [this] { return noNetwork; };
    hooks.worker = [] { return std::string("demo"); };
    // A fixed clock: the card expiry tests compare their dates with 2024-03-09 whatever the real
    // day is.
    hooks.now = [this] { return today; };
    hooks.startOrderTime = [this] { ++orderTimeStarts; };
    hooks.startInoutTimer = [this] { ++inoutTimerStarts; };
    hooks.queryHallPopup = [this](const HallPopupRequest& request) { hallPopups.push_back(request); };
    hooks.reloadRecords = [this] { ++reloads; };
    hooks.offerLookAlikes = [this](const LookAlikeRequest& request) { lookAlikes.push_back(request); };
    road = std::make_unique<PlateRoad>(scheduler, ports, hooks, RoadSettings{sim->baseUrl(), "GBK", 20000},
                                       lanes);
}

// Takes things down against the order of SetUp: the road before the gates it refers to, then the
// lane and pool workers, and only then the camera handles those workers might still use.
// GoogleTest also calls this when SetUp stopped at a failed assertion, hence the checks for parts
// that were never made.
void RoadFixture::TearDown() {
    road.reset();
    gates.reset();
    control.stop();
    workers.stop();
    if (const auto slot = devices.lane(kVzLane); slot && slot->open) {
        libraries->vz().VzLPRClient_Close(slot->deviceHandle);
    }
    if (const auto slot = devices.lane(kHxLane); slot && slot->icePreviewHandle) {
        libraries->ice().ICE_IPCSDK_Close(slot->icePreviewHandle);
    }
    if (const auto slot = devices.lane(kXltLane); slot && slot->hvConnection) {
        libraries->hv().HVAPI_CloseEx(slot->hvConnection);
    }
    if (netUnit) {
        netUnit->DisConnCamera();
        netUnit->DelCamera();
    }
    // Released only after every camera above is closed, since the handles belong to these library
    // sessions.
    vzHold.reset();
    netHold.reset();
    iceHold.reset();
    if (sim) {
        sim->stop();
    }
    // The simulated network is shared beyond this object, so its cameras and recorded events are
    // dropped before the next test.
    camsim::simNetwork().loadSiteText("{}");
}

// Only hands the event over. The passage is worked off when the test runs the scheduler, usually
// through settle().
void RoadFixture::recognise(int lane, const std::string& plate, const std::string& picture, int colour) {
    road->accept(LaneHandover{lane, plate, colour, picture, "2024-03-09 07:05:02"});
}

// The count is the total in the store, not the number of new rows: after a first settle(1), the
// second passage needs settle(2). Waiting for idle lanes as well keeps a test from looking before
// the last steps of a passage are done. Gives false after 30 seconds.
bool RoadFixture::settle(std::size_t count) {
    return scheduler.runUntil([&] { return road->pending() == 0 && records().size() >= count; },
                              std::chrono::seconds(30));
}

// Drives the scheduler from the calling thread until the task's completion callback sets the flag.
// A task that hangs fails the test after 30 seconds instead of blocking it.
void RoadFixture::run(Task<void> task) {
    TaskScope scope;
    bool done = false;
    scope.spawn(scheduler, std::move(task), [&done] { done = true; });
    EXPECT_TRUE(scheduler.runUntil([&] { return done; }, std::chrono::seconds(30)));
}

// Newest first, so records().at(0) is the latest passage.
std::vector<InOutRecord> RoadFixture::records() {
    return InOutRecordRepository(*database).newestPage();
}

std::vector<OpLogEntry> RoadFixture::opLog() {
    return OpLogRepository(*database).newestPage();
}

std::vector<cloudsim::LoggedRequest> RoadFixture::requestsTo(const std::string& path) {
    return sim->requestsTo(path);
}

std::string RoadFixture::cameraIp(int lane) const {
    // Lanes count from 1 and the vector from 0. Lane 0 would wrap to a huge index, which at()
    // answers with an exception.
    return lanes.at(static_cast<std::size_t>(lane - 1)).ip;
}

// Covers everything sent to the lane's camera since SetUp, not just the last message. A send that
// can't be decoded fails the test and is left out, so a frame count may then be short as well.
std::vector<LaneFrame> RoadFixture::boardFrames(int lane) {
    std::vector<LaneFrame> frames;
    for (const std::string& send : camsim::simNetwork().serialSends(cameraIp(lane))) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(send.data());
        auto decoded = decodeLaneFrame(std::span<const std::uint8_t>(bytes, send.size()), kGbk);
        EXPECT_TRUE(decoded) << decoded.error;
        if (decoded) {
            frames.push_back(*decoded);
        }
    }
    return frames;
}

// The list grows over the whole test; compare it with its earlier size to see what one command
// did.
std::vector<camsim::BarrierEvent> RoadFixture::barrier(int lane) {
    return camsim::simNetwork().barrierEvents(cameraIp(lane));
}

// Puts the file under Result in the program folder, creating that folder on first use, and gives
// back the full path to pass to recognise().
std::string RoadFixture::writePicture(const std::string& name) {
    const std::filesystem::path path = program / "Result" / name;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, std::string("\xFF\xD8\xFF\xE0 scene \xFF\xD9", 12));
    return path.string();
}

} // namespace corvel::test
