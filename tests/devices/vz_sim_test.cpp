// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/plate_records.h"
#include "devices/vz_camera.h"
#include "devices/vz_library.h"
#include "platform/code_page.h"
#include "sim_fixture.h"
#include "support/temp_dir.h"

#include <QImage>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>
#include <thread>

namespace corvel {
namespace {

// Exercises the Vz library's calls against simulated cameras, from discovery and login through
// plate results and maintenance to barrier and serial output. The fixture binds and sets up the
// library before a test and cleans it up afterwards, so a handle belongs to one test. Calls go in
// through the bound library object, and their effects are read back from return codes, callbacks,
// the simulated network or its HTTP control port. Callbacks run on another thread, so the two log
// types copy what they receive under a mutex, and tests poll a locked counter before reading the
// rest.
constexpr const char* kDeviceKey = "Pq7Wd3Rn9Tb5Kc1M";

struct Found {
    std::string name, ip;
    std::uint16_t port1 = 0, port2 = 0;
    std::uint32_t word1 = 0, word2 = 0;
    std::thread::id thread;
};

// The library takes a plain function pointer, so report() is static and finds its log through the
// context pointer. Name and address are copied into strings, which leaves the log independent of
// the caller's buffers.
struct SearchLog {
    std::mutex mutex;
    std::vector<Found> found;
    static void report(const char* name, const char* ip, std::uint16_t port1, std::uint16_t port2,
                       std::uint32_t word1, std::uint32_t word2, void* context) {
        auto* log = static_cast<SearchLog*>(context);
        std::lock_guard lock(log->mutex);
        log->found.push_back({name, ip, port1, port2, word1, word2, std::this_thread::get_id()});
    }
    // Takes the same mutex as report(), because tests poll this while the library thread may still
    // be appending.
    std::size_t size() {
        std::lock_guard lock(mutex);
        return found.size();
    }
};

/// What the plate callback saw, copied on the library thread as the console does.
struct PlateLog {
    // Must be set before the callback is registered: report() calls through it as soon as a result
    // brings a full image.
    const VzLibrary* vz = nullptr;
    std::filesystem::path picture;
    std::mutex mutex;
    std::vector<unsigned char> block; // first 168 bytes of the result
    // -1 marks that no result has arrived, which keeps it distinct from type 0, a value a real
    // result can carry.
    int resultType = -1;
    int calls = 0;
    bool saved = false;
    std::thread::id thread;
    static int report(int, void* user, const VzPlateResult* results, int count, int type, const VzImage* full,
                      const VzImage*) {
        auto* log = static_cast<PlateLog*>(user);
        std::lock_guard lock(log->mutex);
        // A call without results leaves the block as it was but is still counted below.
        if (count >= 1 && results) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(results);
            log->block.assign(bytes, bytes + 168);
        }
        log->resultType = type;
        log->thread = std::this_thread::get_id();
        // The picture is written inside the callback, while the image pointer is at hand. Without
        // a full image the library is not called and saved becomes false.
        log->saved = full && log->vz->VzLPRClient_ImageSaveToJpeg(full, log->picture.c_str(), 90) == 0;
        // Counted under the same lock that covers the other fields, so whoever sees the new count
        // through callCount() also finds the block, type and saved flag filled in.
        ++log->calls;
        return 0;
    }
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class VzSim : public test::SimSite {
protected:
    void SetUp() override {
        SimSite::SetUp();
        ASSERT_TRUE(BindVzLibrary(m_vz, test::libraryFolder())) << m_vz.problem();
        EXPECT_EQ(m_vz.problem(), "");
        ASSERT_EQ(m_vz.VzLPRClient_Setup(), 0);
    }
    // Undoes SetUp() in reverse: the library is shut down before the simulated site goes away. The
    // search is stopped here even for tests that started none.
    void TearDown() override {
        m_vz.VZLPRClient_StopFindDevice();
        m_vz.VzLPRClient_Cleanup();
        SimSite::TearDown();
    }
    int open(const std::string& ip, const std::string& password = "qorvt") {
        return OpenVzCameraWithPassword(m_vz, ip, password,
                                        [this](const std::string& line) { m_errorLine = line; });
    }

    VzLibrary m_vz;
    // Holds only the latest message, so a test that opens several cameras has to clear it between
    // attempts.
    std::string m_errorLine;
};

TEST_F(VzSim, SearchReportsReachableCamerasFromTheLibraryThread) {
    SearchLog log;
    ASSERT_EQ(m_vz.VZLPRClient_StartFindDevice(&SearchLog::report, &log), 0);
    ASSERT_TRUE(test::waitUntil([&] { return log.size() >= 2; }));
    m_vz.VZLPRClient_StopFindDevice();
    // The wait above would also end with more than two reports, so the exact count is checked once
    // the search has stopped.
    ASSERT_EQ(log.found.size(), 2u); // the unreachable camera does not answer, other families are not Vz
    EXPECT_EQ(log.found[0].name, "entry");
    EXPECT_EQ(log.found[0].ip, "127.0.0.21");
    EXPECT_EQ(log.found[1].ip, "127.0.0.22");
    EXPECT_NE(log.found[0].port1, 0);
    // The words have to tell cameras apart, since VzLPRClient_UpdateNetworkParam picks its camera
    // by them and not by its current address.
    EXPECT_NE(log.found[0].word1, log.found[1].word1);
    EXPECT_NE(log.found[0].thread, std::this_thread::get_id());
}

TEST_F(VzSim, OpensOnlyWithTheRightPasswordOnAReachableCamera) {
    struct Case {
        const char* ip;
        const char* password;
        bool opens;
    };
    // Each of the first two cameras is tried with its own password and with one it must refuse.
    // "qorvt" opens .21 but not .22, which shows that passwords belong to a camera and not to the
    // site.
    const Case cases[] = {
        {"127.0.0.21", "qorvt", true},   {"127.0.0.21", "wrong", false}, {"127.0.0.22", "lane22pw", true},
        {"127.0.0.22", "qorvt", false},  {"127.0.0.23", "qorvt", false}, {"127.0.0.99", "qorvt", false},
        {"127.0.0.31", "482915", false}, // a NetSDK camera does not speak the Vz protocol
    };
    for (const Case& c : cases) {
        m_errorLine.clear();
        const int handle = open(c.ip, c.password);
        EXPECT_EQ(handle > 0, c.opens) << c.ip << " " << c.password;
        // Handle and message must agree: an opened camera leaves the line empty, a refused one
        // fills it.
        EXPECT_EQ(m_errorLine.empty(), c.opens) << c.ip;
        if (!c.opens) {
            EXPECT_EQ(m_errorLine,
                      std::string(c.ip) + " 设备打开失败，请检查登录信息!BY科维软件-19753102468");
        }
    }
    // The setting's password is the one OpenVzCamera uses.
    EXPECT_GT(OpenVzCamera(m_vz, "127.0.0.21", "qorvt", {}), 0);
}

TEST_F(VzSim, ReportsIdentityBoardTypeAndEncryptionState) {
    struct Case {
        const char* ip;
        const char* password;
        const char* serial;
        const char* mac;
        int board;
        int encrypted;
    };
    const Case cases[] = {{"127.0.0.21", "qorvt", "VZ0001A", "02:00:00:00:00:21", 12378, 0},
                          {"127.0.0.22", "lane22pw", "VZ0002B", "02:00:00:00:00:22", 99999, 1}};
    for (const Case& c : cases) {
        const int handle = open(c.ip, c.password);
        ASSERT_GT(handle, 0);
        int model = 0;
        char mac[256] = {};
        char serial[256] = {};
        unsigned char reserved[16];
        ASSERT_EQ(m_vz.VzLPRClient_GetHwInfo(handle, &model, mac, serial, 256, reserved), 0);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_STREQ(mac, c.mac);
        int board = 0;
        std::int64_t version = 0;
        ASSERT_EQ(m_vz.VzLPRClient_GetHwBoardVersion(handle, &board, &version), 0);
        EXPECT_EQ(board, c.board);
        // Filled with a non-zero pattern because an untouched buffer of zeros could pass for the
        // expected state 0 of the first camera.
        std::vector<unsigned char> ems(kVzEmsRecordSize, 0xEE);
        ASSERT_EQ(m_vz.VzLPRClient_GetEMS(handle, ems.data()), 0);
        EXPECT_EQ(vzEncryptionState(ems), c.encrypted);
    }
    // A handle that did not come from open() must be answered with a non-zero code.
    EXPECT_NE(m_vz.VzLPRClient_GetEMS(12345, nullptr), 0);
}

TEST_F(VzSim, EncryptedPlateDecryptsWithTheDeviceKeyOnly) {
    test::TempDir folder;
    PlateLog log;
    log.vz = &m_vz;
    log.picture = folder / "京A12345_20240101080000.jpg"; // pictures are named after the plate
    const int handle = open("127.0.0.22", "lane22pw");
    ASSERT_GT(handle, 0);
    ASSERT_EQ(m_vz.VzLPRClient_SetPlateInfoCallBack(handle, &PlateLog::report, &log, 1), 0);
    // The result is 1 while a plate callback is registered; the plain camera's test gets 0 after
    // unregistering. The callback itself arrives later on the library thread, hence the wait.
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.22", {"京A12345", 2, 1}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return log.callCount() == 1; }));

    std::lock_guard lock(log.mutex);
    EXPECT_NE(log.thread, std::this_thread::get_id());
    EXPECT_EQ(log.resultType, 1);
    const auto plate = parseVzPlateResult(log.block);
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->colour, 2);
    // Plates are compared in GBK, where 京 takes two bytes: 2 + 6 = 8 bytes for this plate, which
    // leaves room for a terminator in the 16 bytes decrypted below.
    const std::string gbkPlate = CodePage().fromUtf8("京A12345");
    EXPECT_NE(plate->plate, gbkPlate);

    unsigned char out[16] = {};
    ASSERT_EQ(m_vz.VzLPRClient_AesCtrDecrypt(log.block.data(), 16, kDeviceKey, out, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out)), gbkPlate);
    // CTR mode cannot notice a wrong key, so this call succeeds too and only the resulting text
    // gives it away.
    ASSERT_EQ(m_vz.VzLPRClient_AesCtrDecrypt(log.block.data(), 16, "WrongKey00000000", out, 16), 0);
    // Bytes from a wrong key need not contain a zero, so the length is capped at the 16 bytes of
    // the buffer.
    EXPECT_NE(
        std::string(reinterpret_cast<const char*>(out), strnlen(reinterpret_cast<const char*>(out), 16)),
        gbkPlate);

    ASSERT_TRUE(log.saved);
    EXPECT_TRUE(std::filesystem::exists(log.picture));
    QImage picture;
    // An existing file is not enough: it has to decode as a JPEG of the expected width. Its name
    // contains 京, so this also covers saving to a path that is not plain ASCII.
    ASSERT_TRUE(picture.load(QString::fromStdString(log.picture.string()), "JPG"));
    EXPECT_EQ(picture.width(), 640);
}

TEST_F(VzSim, PlainCameraReportsRealTimeResultsAndStopsAfterUnregistering) {
    PlateLog log;
    test::TempDir folder;
    log.vz = &m_vz;
    log.picture = folder / "scene.jpg";
    const int handle = open("127.0.0.21");
    ASSERT_EQ(m_vz.VzLPRClient_SetPlateInfoCallBack(handle, &PlateLog::report, &log, 1), 0);
    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.21", {"A12345", 1, 0}), 1);
    ASSERT_TRUE(test::waitUntil([&] { return log.callCount() == 1; }));
    {
        // The scope releases the mutex before the next library calls, because report() needs it on
        // the library's thread.
        std::lock_guard lock(log.mutex);
        // The third value given to recognise() comes back as the result type: 0 here, 1 in the
        // encrypted camera's test.
        EXPECT_EQ(log.resultType, 0);
        EXPECT_EQ(parseVzPlateResult(log.block)->plate, "A12345");
    }
    // Registering a null callback removes the earlier one, after which a recognition reaches
    // nobody and returns 0.
    ASSERT_EQ(m_vz.VzLPRClient_SetPlateInfoCallBack(handle, nullptr, nullptr, 0), 0);
    EXPECT_EQ(camsim::simNetwork().recognise("127.0.0.21", {"A12345", 1, 1}), 0);
}

TEST_F(VzSim, MaintenanceCallsChangeTheCameraAndRefuseWrongKeysAndMissingFiles) {
    test::TempDir folder;
    test::writeFile(folder / "UserApp.bin", "firmware");
    test::writeFile(folder / "empty.cfg", "");
    const int handle = open("127.0.0.21");
    ASSERT_GT(handle, 0);

    EXPECT_NE(m_vz.VzLPRClient_Update(handle, (folder / "missing.bin").c_str()), 0);
    // An empty file is refused just as a missing one is.
    EXPECT_NE(m_vz.VzLPRClient_UpdateLoadFile(handle, (folder / "empty.cfg").c_str(), 1), 0);
    EXPECT_EQ(m_vz.VzLPRClient_Update(handle, (folder / "UserApp.bin").c_str()), 0);
    EXPECT_EQ(m_vz.VzLPRClient_RebootDVR(handle), 0);
    EXPECT_EQ(m_vz.VzLPRClient_RestoreConfig(handle), 0);

    // The first key must be the camera's current one. Once the change succeeds the former key no
    // longer works, as the refused SetEncrypt call below shows.
    EXPECT_NE(m_vz.VzLPRClient_ChangeEncryptKey(handle, "000000000", kDeviceKey), 0);
    EXPECT_EQ(m_vz.VzLPRClient_ChangeEncryptKey(handle, "975318642", kDeviceKey), 0);
    EXPECT_NE(m_vz.VzLPRClient_SetEncrypt(handle, "975318642", 1), 0);
    EXPECT_EQ(m_vz.VzLPRClient_SetEncrypt(handle, kDeviceKey, 1), 0);

    // Effects are checked on the simulated camera itself, so a call that merely returned 0 without
    // doing anything would be caught.
    const auto camera = camsim::simNetwork().cameraByIp("127.0.0.21");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->firmware, (folder / "UserApp.bin").string());
    // Exactly one reboot: neither the firmware update nor the restore may count as another.
    EXPECT_EQ(camera->reboots, 1);
    EXPECT_EQ(camera->restores, 1);
    EXPECT_EQ(camera->encrypted, 1);
    EXPECT_EQ(camera->key, kDeviceKey);
}

TEST_F(VzSim, NetworkChangeNeedsGatewayInTheSubnet) {
    const auto camera = camsim::simNetwork().cameraByIp("127.0.0.21");
    ASSERT_TRUE(camera);
    EXPECT_EQ(m_vz.VzLPRClient_UpdateNetworkParam(camera->word2, camera->word1, "127.0.0.121", "127.1.0.1",
                                                  "255.255.0.0"),
              2);
    EXPECT_EQ(m_vz.VzLPRClient_UpdateNetworkParam(camera->word2, camera->word1, "127.0.0.x", "127.0.0.1",
                                                  "255.255.255.0"),
              -1);
    EXPECT_EQ(m_vz.VzLPRClient_UpdateNetworkParam(camera->word2, camera->word1, "127.0.0.121", "127.0.0.1",
                                                  "255.255.255.0"),
              0);
    EXPECT_GT(open("127.0.0.121"), 0);
    EXPECT_EQ(open("127.0.0.21"), 0);
}

TEST_F(VzSim, BarrierPulsesAndSerialBytesReadBackThroughTheControlPort) {
    test::TempDir folder;
    nlohmann::json site = nlohmann::json::parse(test::siteJson());
    // Port 0 leaves the choice of a free port to the system, so the test reads the actual number
    // from the port file in the folder passed to loadSiteText().
    site["controlPort"] = 0;
    site["portFile"] = "camsim.port";
    ASSERT_TRUE(camsim::simNetwork().loadSiteText(site.dump(), folder.path()))
        << camsim::simNetwork().error();
    const int port = std::stoi(test::readFile(folder / "camsim.port"));
    EXPECT_EQ(port, camsim::simNetwork().controlPort());

    const int handle = open("127.0.0.21");
    ASSERT_GT(handle, 0);
    ASSERT_EQ(m_vz.VzLPRClient_SetIOOutputAuto(handle, 0, 500), 0);
    const int serial = m_vz.VzLPRClient_SerialStart(handle, 0, nullptr, nullptr);
    ASSERT_GT(serial, 0);
    const unsigned char frame[] = {0xAA, 0x55, 0x01, 0xFF};
    // Sending uses the handle from SerialStart, not the camera's own.
    ASSERT_EQ(m_vz.VzLPRClient_SerialSend(serial, frame, 4), 0);

    httplib::Client client("127.0.0.1", port);
    const auto barrier = client.Get("/barrier?ip=127.0.0.21");
    ASSERT_TRUE(barrier);
    const auto events = nlohmann::json::parse(barrier->body).at("events");
    // One event only: the serial bytes sent above must not show up among the barrier events.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("call"), "VzLPRClient_SetIOOutputAuto");
    EXPECT_EQ(events[0].at("action"), "pulse output 0 500 ms");
    const auto bytes = client.Get("/serial?ip=127.0.0.21");
    ASSERT_TRUE(bytes);
    // Bytes read back as two upper-case digits each, separated by spaces, so 0x01 keeps its
    // leading zero.
    EXPECT_EQ(nlohmann::json::parse(bytes->body).at("hex"), "AA 55 01 FF");

    // Unreachable through the control port: the camera no longer answers.
    ASSERT_TRUE(client.Post("/camera", R"({"ip":"127.0.0.21","reachable":false})", "application/json"));
    // The handle is still the one opened earlier; losing reachability alone makes the call fail.
    EXPECT_NE(m_vz.VzLPRClient_SetIOOutputAuto(handle, 0, 500), 0);
    const auto list = client.Get("/cameras");
    ASSERT_TRUE(list);
    const auto cameras = nlohmann::json::parse(list->body);
    EXPECT_EQ(cameras.at(0).at("reachable"), false);
    EXPECT_FALSE(cameras.at(0).contains("key"));
    EXPECT_FALSE(cameras.at(0).contains("password"));
}

} // namespace
} // namespace corvel
