// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/plate_records.h"
#include "devices/tdemofun_unit.h"
#include "devices/vendor_libraries.h"
#include "devices/video_sink.h"
#include "platform/code_page.h"
#include "sim_fixture.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <QImage>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvel {
namespace {

// Drives the vendor libraries against simulated cameras. A test binds a library, starts it, logs
// in or opens a camera and registers a callback, then has simNetwork() recognise a plate and waits
// until the callback has counted it. Callbacks copy plate and picture into a Seen object, because
// the test looks at them after the callback has returned. The same network records gate movements
// and serial bytes, which the tests read back to see what a library call did.
constexpr const char* kDeviceKey = "Pq7Wd3Rn9Tb5Kc1M";

// Decodes the whole picture as JPEG instead of looking at its first bytes, so a picture that is
// still encrypted does not pass.
bool isJpeg(const std::string& bytes) {
    QImage image;
    return image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()),
                              "JPG");
}

/// What a callback saw, copied on the library thread.
struct Seen {
    std::mutex mutex;
    int calls = 0;
    std::string plate, colour, picture, ip;
    // -1 stands for no colour, since 0 is a code the parsers can return.
    std::int32_t colourCode = -1;
    std::uint32_t type1 = 0;
    std::thread::id thread;
    // Takes its texts by value and moves them in. The count rises under the same lock, so a test
    // that sees the new count also finds this plate and picture stored.
    void record(std::string plateText, std::string pictureBytes) {
        std::lock_guard lock(mutex);
        plate = std::move(plateText);
        picture = std::move(pictureBytes);
        // Kept so that a test can show the callback ran on another thread.
        thread = std::this_thread::get_id();
        ++calls;
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

struct FrameCounter {
    std::atomic<int> frames{0};
    // Counts a frame when it has pixels and a positive size, so a count above 0 means a real
    // picture arrived. The counter is atomic and needs no lock.
    static void frame(void* context, const std::uint32_t* pixels, int width, int height, int) {
        if (pixels && width > 0 && height > 0) {
            ++static_cast<FrameCounter*>(context)->frames;
        }
    }
    // The sink holds this object's address, so the counter must outlive the playback and must not
    // be moved.
    VideoSink sink() { return {&FrameCounter::frame, this}; }
};

// NetSDK's image callback carries no context: the test routes it through this one pointer.
std::atomic<Seen*> g_netSeen{nullptr};

// The callback gets bare pointers without lengths, so the fixed record sizes are supplied here. A
// plate record that cannot be parsed is still counted, with an empty plate and colour -1.
void netImage(int, const unsigned char* plateInfo, const unsigned char* imageRecord) {
    const auto plate = parseNetPlateInfo({plateInfo, kNetPlateInfoSize});
    const PictureView picture = parseNetImageRecord({imageRecord, kNetImageRecordSize});
    Seen* seen = g_netSeen.load();
    seen->record(plate ? plate->plate : "",
                 std::string(reinterpret_cast<const char*>(picture.data), picture.size));
    std::lock_guard lock(seen->mutex);
    seen->colourCode = plate ? plate->colour : -1;
}

struct NetSearch {
    std::mutex mutex;
    std::vector<NetDeviceIdentity> found;
    // Unlike the image callback, the search passes a context pointer, so no global is needed here.
    static void report(const unsigned char* record, void* context) {
        auto* search = static_cast<NetSearch*>(context);
        std::lock_guard lock(search->mutex);
        search->found.push_back(parseNetDeviceRecord({record, kNetDeviceRecordSize}));
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return found.size();
    }
};

class VendorSims : public test::SimSite {
protected:
    // Closes the three SDKs before the site is emptied. Most tests bind just the libraries they
    // use, so these calls must also work on a library that was not bound.
    void TearDown() override {
        m_net.Net_UNinit();
        m_hik.NET_DVR_Cleanup();
        m_ice.ICE_IPCSDK_Fini();
        test::SimSite::TearDown();
    }
    NetSdkLibrary m_net;
    HikLibrary m_hik;
    IceLibrary m_ice;
    // The same class and entry points, loaded from a library with another name.
    IceLibrary m_ipg{"ice_ipgsdk"};
    HvDeviceLibrary m_hv;
    HvVideoLibrary m_hvVideo;
};

TEST_F(VendorSims, EveryLibraryLoadsByNameWithAllItsEntryPoints) {
    CameraLibrary* libraries[] = {&m_net, &m_hik, &m_ice, &m_ipg, &m_hv, &m_hvVideo};
    for (CameraLibrary* library : libraries) {
        EXPECT_TRUE(library->bind(test::libraryFolder())) << library->problem();
        EXPECT_EQ(library->problem(), "") << library->fileName();
    }
    // The two ICE libraries are started side by side, and both must report success with 0.
    EXPECT_EQ(m_ipg.ICE_IPCSDK_Init(), 0);
    EXPECT_EQ(m_ice.ICE_IPCSDK_Init(), 0);
}

TEST_F(VendorSims, NetSdkSearchLoginIdentityEncryptedImagesGateAndSerial) {
    ASSERT_TRUE(m_net.bind(test::libraryFolder()));
    ASSERT_EQ(m_net.Net_Init(), 0);
    NetSearch search;
    ASSERT_EQ(m_net.Net_FindDeviceIp(&NetSearch::report, &search), 0);
    // The site has cameras of five families, but the search must report its single "qy" one.
    ASSERT_TRUE(test::waitUntil([&] { return search.size() == 1; }));
    EXPECT_EQ(search.found[0].ip, "127.0.0.31");
    EXPECT_EQ(search.found[0].mac, "02:00:00:00:00:31");
    EXPECT_EQ(search.found[0].serial, "QY0001");

    TDemoFun_Unit unit(m_net);
    test::ScriptedPrompter prompter;
    // The address exists in the site but belongs to another family, so the login is refused with
    // -1.
    EXPECT_EQ(unit.loginQYDev("127.0.0.21", prompter), -1); // a Vz camera
    const int id = unit.loginQYDev("127.0.0.31", prompter);
    ASSERT_GE(id, 0);
    EXPECT_EQ(unit.cameraId(), id);
    EXPECT_EQ(unit.connectResult(), 0);

    std::vector<unsigned char> version(kNetSysVersionSize);
    ASSERT_EQ(m_net.Net_QuerySysVersion(id, version.data()), 0);
    EXPECT_EQ(parseNetSysVersionSerial(version), "QY0001");
    std::vector<unsigned char> block = netSignatureRequest();
    unsigned char reply[256];
    int replySize = 255;
    // The library writes its answer into the block that carried the request; netStreamEncrypted is
    // false for an unanswered one.
    ASSERT_EQ(m_net.Net_QuerySignatrue(id, block.data(), reply, &replySize), 0);
    EXPECT_TRUE(netStreamEncrypted(block));

    Seen seen;
    // Must be set before the callback is registered, because netImage uses the pointer without a
    // null check.
    g_netSeen = &seen;
    ASSERT_EQ(m_net.Net_RegImageRecv(&netImage), 0);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.31", {"B12345", 2, 1}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return seen.count() == 1; }));
    EXPECT_FALSE(isJpeg(seen.picture)); // encrypted stream, no key given yet
    // The key has to equal the one the site gives this camera. The same plate is then recognised
    // again, and this time its picture must decode.
    ASSERT_EQ(m_net.Net_SetDecPwd(id, kDeviceKey), 0);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.31", {"B12345", 2, 1}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return seen.count() == 2; }));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.plate, "B12345");
        EXPECT_EQ(seen.colourCode, 2);
        EXPECT_TRUE(isJpeg(seen.picture));
        EXPECT_NE(seen.thread, std::this_thread::get_id());
    }

    EXPECT_EQ(unit.gateFor(id, 1), 0);
    EXPECT_EQ(unit.gateResult(), 0);
    // Action 3 is refused and must leave no trace: the list below holds just the opening from
    // action 1.
    EXPECT_NE(unit.gateFor(id, 3), 0);
    const auto events = camsim::simNetwork().barrierEvents("127.0.0.31");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].call, "Net_GateSetup");
    EXPECT_EQ(events[0].action, "open");
    EXPECT_EQ(unit.TransRS485HexDataEx(id, "AA 55 01 "), 0);
    // Hex text needs a space after each byte: "AA 55 01 " is sent as three bytes, while "AA55" is
    // refused and adds nothing to the serial bytes.
    EXPECT_NE(unit.TransRS485HexDataEx(id, "AA55"), 0);
    EXPECT_EQ(camsim::simNetwork().serialBytes("127.0.0.31"), "\xAA\x55\x01");

    test::TempDir folder;
    test::writeFile(folder / "qy.ini", "[mqtt]\nenable=1\n");
    // The path is passed in a 128-byte block. While it is all NULs it reads as an empty path, and
    // the import fails.
    std::string path(128, '\0');
    EXPECT_NE(m_net.Net_ImportConfig(id, path.c_str()), 0);
    // Overwrites the front of the block with as many characters as the path has, so the block
    // keeps its length and NULs still follow a path shorter than 128 bytes.
    path.replace(0, (folder / "qy.ini").string().size(), (folder / "qy.ini").string());
    EXPECT_EQ(m_net.Net_ImportConfig(id, path.c_str()), 0);
    EXPECT_NE(m_net.Net_ModifyEncPwd(id, "482915", "NewKey0000000000"), 0); // the key already changed
    // The old key must match the camera's current one, so the call above with another value fails
    // and this one succeeds. From here on the camera expects the new key.
    EXPECT_EQ(m_net.Net_ModifyEncPwd(id, kDeviceKey, "NewKey0000000000"), 0);
    EXPECT_EQ(m_net.Net_EnableEnc(id, 1, "NewKey0000000000"), 0);

    EXPECT_EQ(unit.StopVideo(), 0);
    EXPECT_EQ(unit.DisConnCamera(), 0);
    EXPECT_EQ(unit.DelCamera(), 0);
    // seen is a local of this test, so the global must not keep pointing at it.
    g_netSeen = nullptr;
}

// Receives Hikvision alarms. An alarm that cannot be parsed or has no picture is not counted, yet
// the callback still returns 1. Parsed pictures are views into the alarm's memory, so the first
// one is copied before returning.
struct HikSeen : Seen {
    static int message(std::int32_t command, HikAlarmer*, char* info, std::uint32_t size, void* user) {
        auto* seen = static_cast<HikSeen*>(user);
        const auto event = parseHikAlarm(command, {reinterpret_cast<const unsigned char*>(info), size});
        if (event && !event->pictures.empty()) {
            const PictureView& picture = event->pictures.front();
            seen->record(event->plate,
                         std::string(reinterpret_cast<const char*>(picture.data), picture.size));
            std::lock_guard lock(seen->mutex);
            seen->colourCode = event->colour;
        }
        return 1;
    }
};

void countReconnects(std::uint32_t type, std::int32_t, std::int32_t, void* user) {
    // Other exception types are ignored, so the counter shows reconnects alone.
    if (type == kHikExceptionReconnect) {
        ++*static_cast<std::atomic<int>*>(user);
    }
}

TEST_F(VendorSims, HikvisionLoginPlayAlarmAndCapture) {
    ASSERT_TRUE(m_hik.bind(test::libraryFolder()));
    ASSERT_EQ(m_hik.NET_DVR_Init(), 1);
    HikLoginInfo login{};
    std::strcpy(login.address, "127.0.0.41");
    login.port = 8000;
    std::strcpy(login.user, "admin");
    std::strcpy(login.password, "wrong");
    login.synchronous = 1;
    HikDeviceInfo device{};
    // The address and user are right, so the password alone causes the failure; the same structure
    // logs in once it is corrected.
    EXPECT_LT(m_hik.NET_DVR_Login_V40(&login, &device), 0);
    EXPECT_NE(m_hik.NET_DVR_GetLastError(), 0u);
    std::strcpy(login.password, "hk12345");
    const std::int32_t loginId = m_hik.NET_DVR_Login_V40(&login, &device);
    ASSERT_GE(loginId, 0);
    EXPECT_STREQ(device.serial, "HK0001");

    FrameCounter frames;
    VideoSink sink = frames.sink();
    HikPreviewInfo preview{};
    preview.channel = 1;
    // The simulated library draws to a VideoSink, whose address goes where a window would. sink
    // and frames must therefore outlive the playback.
    preview.window = &sink;
    preview.blocking = 1;
    EXPECT_GE(m_hik.NET_DVR_RealPlay_V40(loginId, &preview, nullptr, nullptr), 0);

    HikSeen seen;
    // Registered before the alarm channel is set up, so the callback is in place when alarms can
    // start.
    ASSERT_EQ(m_hik.NET_DVR_SetDVRMessageCallBack_V50(0, &HikSeen::message, &seen), 1);
    HikAlarmSetup setup{};
    setup.size = 4;
    setup.alarmInfoType = 1;
    ASSERT_GE(m_hik.NET_DVR_SetupAlarmChan_V41(loginId, &setup), 0);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.41", {"京C11111", 5, 1}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return seen.count() == 1 && frames.frames > 0; }));
    {
        std::lock_guard lock(seen.mutex);
        // The plate arrives in the camera's code page and must be converted before it is compared
        // with UTF-8 text.
        EXPECT_EQ(CodePage().toUtf8(seen.plate), "京C11111");
        EXPECT_EQ(seen.colourCode, 5);
        EXPECT_TRUE(isJpeg(seen.picture));
    }

    test::TempDir folder;
    HikJpegParams params{9, 0};
    ASSERT_EQ(m_hik.NET_DVR_CaptureJPEGPicture(loginId, 1, &params, (folder / "c.jpg").c_str()), 1);
    EXPECT_TRUE(isJpeg(test::readFile(folder / "c.jpg")));

    // A camera that stops answering raises the reconnect exception once.
    std::atomic<int> exceptions{0};
    ASSERT_EQ(m_hik.NET_DVR_SetExceptionCallBack_V30(0, nullptr, &countReconnects, &exceptions), 1);
    // update finds the camera by uid, not by address.
    const int uid = camsim::simNetwork().cameraByIp("127.0.0.41")->uid;
    camsim::simNetwork().update(uid, [](camsim::SimCamera& camera) { camera.reachable = false; });
    ASSERT_TRUE(test::waitUntil([&] { return exceptions == 1; }));
    // The login still exists, but a camera that is out of reach cannot start a new preview.
    // Logging out still succeeds.
    EXPECT_LT(m_hik.NET_DVR_RealPlay_V40(loginId, &preview, nullptr, nullptr), 0);
    EXPECT_EQ(m_hik.NET_DVR_Logout(loginId), 1);
}

// Receives ICE plates. The colour comes as text instead of a number, and just the first of the two
// pictures is kept.
struct IceSeen : Seen {
    static void onPlate(void* context, const char* ip, const char* plateText, const char* colour,
                        const unsigned char* picture, std::uint32_t size, const unsigned char*, std::uint32_t,
                        int, int, int, int) {
        auto* seen = static_cast<IceSeen*>(context);
        seen->record(plateText, std::string(reinterpret_cast<const char*>(picture), size));
        std::lock_guard lock(seen->mutex);
        seen->ip = ip;
        seen->colour = colour;
    }
};

TEST_F(VendorSims, IcePreviewDeliversPlatesOpensTheGateAndCarriesSerialBytes) {
    ASSERT_TRUE(m_ice.bind(test::libraryFolder()));
    ASSERT_EQ(m_ice.ICE_IPCSDK_Init(), 0);
    // A camera of another family gives no preview handle.
    EXPECT_EQ(m_ice.ICE_IPCSDK_OpenPreview("127.0.0.21", 1, 1, nullptr, nullptr, nullptr), nullptr);
    IceSeen seen;
    void* preview = m_ice.ICE_IPCSDK_OpenPreview("127.0.0.51", 1, 1, nullptr, &IceSeen::onPlate, &seen);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.51", {"D22222", 2, 1}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return seen.count() == 1; }));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.ip, "127.0.0.51");
        EXPECT_EQ(seen.plate, "D22222");
        EXPECT_EQ(iceColourCode(CodePage().toUtf8(seen.colour)), 2);
        EXPECT_TRUE(isJpeg(seen.picture));
    }
    // This call reports success with 1, whereas ICE_IPCSDK_Init reports it with 0.
    EXPECT_EQ(m_ice.ICE_IPCSDK_OpenGate(preview), 1);
    const unsigned char bytes[] = {0x00, 0x64, 0xFF, 0xFF, 0x6E};
    EXPECT_EQ(m_ice.ICE_IPCSDK_TransSerialPort(preview, bytes, 5), 1);
    // The length is given because the bytes begin with 0x00, which would otherwise end the string
    // at once.
    EXPECT_EQ(camsim::simNetwork().serialBytes("127.0.0.51"), std::string("\x00\x64\xFF\xFF\x6E", 5));
    EXPECT_EQ(camsim::simNetwork().barrierEvents("127.0.0.51").size(), 1u);
    // A camera keeps only its newest sends and movements, however long it runs.
    for (int n = 1; n <= 1100; ++n) {
        // Writes the send number low byte first, so a kept send can be told by its bytes: 1100 is
        // 0x044C and becomes 4C 04.
        const unsigned char frame[] = {static_cast<unsigned char>(n & 0xFF),
                                       static_cast<unsigned char>(n >> 8)};
        ASSERT_EQ(m_ice.ICE_IPCSDK_TransSerialPort(preview, frame, 2), 1);
        ASSERT_EQ(m_ice.ICE_IPCSDK_OpenGate(preview), 1);
    }
    const std::vector<std::string> sends = camsim::simNetwork().serialSends("127.0.0.51");
    ASSERT_EQ(sends.size(), camsim::SimNetwork::kKeptPerCamera);
    // Sends 101 to 1100 make 1000 entries. The five-byte send before the loop was dropped along
    // with the first hundred.
    EXPECT_EQ(sends.front(), std::string("\x65\x00", 2)) << "send 101 is the oldest kept";
    EXPECT_EQ(sends.back(), std::string("\x4C\x04", 2));
    EXPECT_EQ(camsim::simNetwork().barrierEvents("127.0.0.51").size(), camsim::SimNetwork::kKeptPerCamera);
    EXPECT_EQ(m_ice.ICE_IPCSDK_Close(preview), 0);
    // After closing, the handle is refused with 0 where the same call returned 1 before.
    EXPECT_EQ(m_ice.ICE_IPCSDK_OpenGate(preview), 0);
}

// Receives HV results. The big picture is copied when its flag is 1; otherwise the stored picture
// is empty. type1 does not keep the raw value but 1 or 0, for whether the two type words mark a
// plate result.
struct HvSeen : Seen {
    static int result(void* context, std::uint32_t type1, std::uint32_t type2, std::uint32_t,
                      const char* plate, const char*, const unsigned char*, std::uint32_t, int,
                      const unsigned char* big, std::uint32_t bigSize, int bigFlag) {
        auto* seen = static_cast<HvSeen*>(context);
        seen->record(plate, bigFlag == 1 ? std::string(reinterpret_cast<const char*>(big), bigSize) : "");
        std::lock_guard lock(seen->mutex);
        seen->type1 = isHvPlateResult(type1, type2) ? 1 : 0;
        return 0;
    }
};

TEST_F(VendorSims, HvDeviceResultsTriggersAndRtspPlayer) {
    ASSERT_TRUE(m_hv.bind(test::libraryFolder()));
    ASSERT_TRUE(m_hvVideo.bind(test::libraryFolder()));
    char address[256] = "127.0.0.61";
    void* handle = m_hv.HVAPI_OpenEx(address, nullptr);
    ASSERT_NE(handle, nullptr);
    HvSeen seen;
    ASSERT_EQ(m_hv.HVAPI_StartRecvResult(handle, &HvSeen::result, &seen, 0, 0, 0, 0, 0, 0, kHvRecvMask), 0);

    struct Case {
        std::int32_t type;
        std::uint32_t plateResult;
    };
    // Both types reach the callback with plate and picture; they differ in whether isHvPlateResult
    // accepts the type words.
    const Case cases[] = {{0, 0}, {1, 1}};
    int calls = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.61", {"京A12345", 1, c.type}), 1);
        // seen is shared by both rounds, so the wait is for one call more than the rounds before.
        ASSERT_TRUE(test::waitUntil([&] { return seen.count() == calls + 1; }));
        ++calls;
        // Ends with the round; a lock held into the next one would block the callback the test is
        // waiting for.
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.type1, c.plateResult);
        const CodePage gbk;
        // The plate comes with its colour in front, in GBK, so the no-plate text is converted to
        // GBK before the comparison. The split leaves "京A12345" and a prefix that maps to 1.
        const HvPlate plate = splitHvPlate(seen.plate, gbk.fromUtf8("无车牌"));
        EXPECT_EQ(gbk.toUtf8(plate.plate), "京A12345");
        EXPECT_EQ(hvColourCode(gbk.toUtf8(plate.colourPrefix)), 1);
        EXPECT_TRUE(isJpeg(seen.picture));
    }
    EXPECT_EQ(m_hv.HVAPI_TriggerSignal(handle, 0), 0);
    EXPECT_EQ(m_hv.HVAPI_TriggerDropSignal(handle), 0);
    const auto events = camsim::simNetwork().barrierEvents("127.0.0.61");
    ASSERT_EQ(events.size(), 2u);
    // The two calls are recorded in order, so the second event is the closing one.
    EXPECT_EQ(events[1].action, "close");

    FrameCounter frames;
    VideoSink sink = frames.sink();
    void* player = m_hvVideo.open_player("rtsp://127.0.0.61:554/h264ESVideoTest");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(m_hvVideo.play_player(player, &sink), 1);
    ASSERT_TRUE(test::waitUntil([&] { return frames.frames > 0; }));
    EXPECT_EQ(m_hvVideo.close_player(player), 0);
    // No camera of the site has this address, so no player is opened.
    EXPECT_EQ(m_hvVideo.open_player("rtsp://127.0.0.99:554/h264ESVideoTest"), nullptr);
    EXPECT_EQ(m_hv.HVAPI_CloseEx(handle), 0);
}

} // namespace
} // namespace corvel
