// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/sim_network.h"
#include "devices/sim/video_feed.h"
#include "devices/vz_camera.h"
#include "devices/vz_library.h"
#include "laneio/screen_frame.h"
#include "sim_fixture.h"
#include "support/temp_dir.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace corvel {
namespace {

// Checks the simulated camera network, from reading a site text to serving requests on its control
// port. The site tests load JSON and look at the resulting cameras, defaults and errors, while the
// video tests look at loop lengths and at the frames a sink receives. The last fixture loads a
// site into the shared simNetwork(), binds the Vz library to it and drives the same camera over
// HTTP and through library calls. Data from callbacks is gathered under a mutex while the test
// thread waits for it.
TEST(SimSiteFile, ReadsEachCamerasVideoSizeAndRate) {
    struct Case {
        const char* camera;
        bool accepted;
        int width;
        int height;
        int fps;
    };
    // Missing keys fall back one by one: 1280x720 without a rate still gets 10 frames a second.
    // The edges 16x16 at 1 and 7680x4320 at 60 are accepted, while 0, 7681 and 61 are refused, as
    // is a rate written as a string.
    const Case cases[] = {
        {R"({"ip":"127.0.0.70"})", true, 480, 270, 10},
        {R"({"ip":"127.0.0.70","videoWidth":1920,"videoHeight":1080,"videoFps":25})", true, 1920, 1080, 25},
        {R"({"ip":"127.0.0.70","videoWidth":1280,"videoHeight":720})", true, 1280, 720, 10},
        {R"({"ip":"127.0.0.70","videoWidth":16,"videoHeight":16,"videoFps":1})", true, 16, 16, 1},
        {R"({"ip":"127.0.0.70","videoWidth":7680,"videoHeight":4320,"videoFps":60})", true, 7680, 4320, 60},
        {R"({"ip":"127.0.0.70","videoWidth":0})", false, 0, 0, 0},
        {R"({"ip":"127.0.0.70","videoWidth":7681})", false, 0, 0, 0},
        {R"({"ip":"127.0.0.70","videoHeight":-270})", false, 0, 0, 0},
        {R"({"ip":"127.0.0.70","videoFps":0})", false, 0, 0, 0},
        {R"({"ip":"127.0.0.70","videoFps":61})", false, 0, 0, 0},
        {R"({"ip":"127.0.0.70","videoFps":"25"})", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Puts the camera under test second, behind one without video keys, so index 1 shows the
        // values read and index 0 shows that they do not spill over.
        const std::string text = std::string(R"({"cameras":[{"ip":"127.0.0.69"},)") + c.camera + "]}";
        std::string error;
        const auto site = camsim::parseSiteFile(text, ".", error);
        ASSERT_EQ(site.has_value(), c.accepted) << c.camera << ": " << error;
        if (!site) {
            EXPECT_NE(error.find("video"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(site->cameras[0].videoWidth, 480) << "another camera keeps the default";
        EXPECT_EQ(site->cameras[1].videoWidth, c.width) << c.camera;
        EXPECT_EQ(site->cameras[1].videoHeight, c.height) << c.camera;
        EXPECT_EQ(site->cameras[1].videoFps, c.fps) << c.camera;
    }
}

TEST(SimVideoFeed, LoopsAFewFramesWhateverTheirSize) {
    struct Case {
        camsim::VideoFormat format;
        int loop;
    };
    // The loop shrinks as frames grow: at four bytes a pixel, 48 frames of 480x270 and 3 of
    // 1920x1080 both come to 24,883,200 bytes. The largest size still gets 2 frames, and the
    // smallest gets 96.
    const Case cases[] = {{{480, 270, 10}, 48},
                          {{1280, 720, 25}, 6},
                          {{1920, 1080, 25}, 3},
                          {{7680, 4320, 60}, 2},
                          {{16, 16, 1}, 96}};
    for (const Case& c : cases) {
        EXPECT_EQ(camsim::VideoFeed::loopLength(c.format), c.loop)
            << c.format.width << "x" << c.format.height;
    }
}

TEST(SimVideoFeed, PlaysFramesOfTheSizeItWasGiven) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::vector<std::uint32_t>> frames;
        bool wrongShape = false;
    } seen;
    const VideoSink sink{
        [](void* context, const std::uint32_t* pixels, int width, int height, int bytesPerLine) {
            auto* s = static_cast<Seen*>(context);
            const std::lock_guard lock(s->mutex);
            // A line may be longer than its pixels need, but not shorter: 64 pixels take at least
            // 256 bytes.
            if (width != 64 || height != 36 || bytesPerLine < width * 4) {
                s->wrongShape = true;
            }
            // Copies the picture so that it can be compared after the callback returns. The
            // pointer steps in 32-bit pixels, so the byte stride is divided by 4: 36 lines of 256
            // bytes make 2304 values.
            s->frames.emplace_back(pixels, pixels + static_cast<std::ptrdiff_t>(height) * (bytesPerLine / 4));
            s->arrived.notify_all();
        },
        &seen};
    {
        // The inner block ends the feed before the frames are read without the lock below. The
        // lock is declared after the feed and so is released first, leaving the mutex free for a
        // last callback while the feed is destroyed.
        camsim::VideoFeed feed("127.0.0.70", sink, {64, 36, 50});
        std::unique_lock lock(seen.mutex);
        // The condition is tested before waiting, so frames that arrived earlier count too. Ten
        // seconds is the limit, not the usual wait.
        ASSERT_TRUE(
            seen.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return seen.frames.size() >= 3; }));
    }
    EXPECT_FALSE(seen.wrongShape);
    // The car moves: consecutive frames of the loop are not the same picture.
    EXPECT_NE(seen.frames[0], seen.frames[1]);
    EXPECT_NE(seen.frames[1], seen.frames[2]);
}

TEST(SimSiteFile, ReadsCamerasWithDefaultsAndRejectsBadFiles) {
    camsim::SimNetwork network;
    test::TempDir folder;
    test::writeFile(folder / "site.json", R"({"cameras":[{"ip":"127.0.0.70"},{"ip":"127.0.0.71","family":"qy",
        "serial":"S71","boardType":16771,"encrypted":1,"key":"k","reachable":false,"delayMs":5}]})");
    ASSERT_TRUE(network.loadSite(folder / "site.json")) << network.error();
    const auto cameras = network.cameras();
    ASSERT_EQ(cameras.size(), 2u);
    // The first camera gives nothing but its address, so these values are the defaults.
    EXPECT_EQ(cameras[0].family, "zs");
    EXPECT_EQ(cameras[0].password, "qorvt");
    EXPECT_EQ(cameras[0].encrypted, 0);
    EXPECT_TRUE(cameras[0].reachable);
    EXPECT_FALSE(cameras[0].serial.empty());
    EXPECT_NE(cameras[0].word1, cameras[1].word1);
    EXPECT_EQ(cameras[1].serial, "S71");
    EXPECT_EQ(cameras[1].boardType, 16771);
    EXPECT_FALSE(cameras[1].reachable);
    EXPECT_EQ(network.controlPort(), 0); // no control port asked for

    // Three ways to fail: text that is not JSON, a camera without an address, and an address that
    // is not a string.
    const char* bad[] = {"not json", R"({"cameras":[{"family":"zs"}]})", R"({"cameras":[{"ip":5}]})"};
    for (const char* text : bad) {
        EXPECT_FALSE(network.loadSiteText(text)) << text;
        EXPECT_FALSE(network.error().empty()) << text;
        // A failed load also drops the cameras of the site loaded before it.
        EXPECT_TRUE(network.cameras().empty()) << text;
    }
    EXPECT_FALSE(network.loadSite(folder / "missing.json"));
    EXPECT_NE(network.error().find("missing.json"), std::string::npos);
}

TEST(SimSiteFile, AConnectionToTheSiteBeforeHearsNoCameraOfTheNextSite) {
    camsim::SimNetwork network;
    ASSERT_TRUE(network.loadSiteText(R"({"cameras":[{"ip":"127.0.0.70"}]})"));
    int heard = 0;
    // The subscription is tied to the uid of the first site's camera.
    network.subscribe(network.cameras().at(0).uid,
                      [&heard](const camsim::SimCamera&, const camsim::Recognition&) { ++heard; });
    ASSERT_TRUE(network.loadSiteText(R"({"cameras":[{"ip":"127.0.0.80"}]})"));
    camsim::Recognition car;
    car.plate = "京A12345";
    // recognise returns the number of connections reached, so 0 shows that the old subscription
    // does not carry over to the new camera.
    EXPECT_EQ(network.recognise("127.0.0.80", car), 0) << "the old connection is not the new camera's";
}

TEST(SimSiteFile, DefaultPathFollowsTheEnvironment) {
    const char* saved = std::getenv("CORVEL_CAMSIM_SITE");
    // Copies the value, because changing the environment can invalidate the pointer getenv
    // returned.
    const std::string restore = saved ? saved : "";
    setenv("CORVEL_CAMSIM_SITE", "/tmp/elsewhere/site.json", 1);
    EXPECT_EQ(camsim::defaultSitePath(), "/tmp/elsewhere/site.json");
    unsetenv("CORVEL_CAMSIM_SITE");
    EXPECT_EQ(camsim::defaultSitePath().filename(), "camsim.json");
    // Puts the variable back for later tests in this process. If it was not set at the start, the
    // unsetenv above has already restored that state.
    if (saved) {
        setenv("CORVEL_CAMSIM_SITE", restore.c_str(), 1);
    }
}

// Collects the plates reported by the library. The callback is static so that it fits a plain
// function pointer, and it finds its object through the user pointer. size() takes the same mutex
// because the test polls it while a report may be adding a plate.
struct Plates {
    std::mutex mutex;
    std::vector<std::string> seen;
    static int report(int, void* user, const VzPlateResult* result, int, int, const VzImage*,
                      const VzImage*) {
        auto* plates = static_cast<Plates*>(user);
        std::lock_guard lock(plates->mutex);
        plates->seen.emplace_back(result->plate);
        return 0;
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

class ControlPortTest : public test::SimSite {
protected:
    // Replaces SimSite's SetUp without calling it, since the site must be loaded with one more
    // key. Naming controlPort asks for a control port even with the value 0; the number in use is
    // later read from a file in m_folder.
    void SetUp() override {
        nlohmann::json site = nlohmann::json::parse(test::siteJson());
        site["controlPort"] = 0;
        ASSERT_TRUE(camsim::simNetwork().loadSiteText(site.dump(), m_folder.path()));
        ASSERT_TRUE(BindVzLibrary(m_vz, test::libraryFolder()));
        m_vz.VzLPRClient_Setup();
    }
    void TearDown() override {
        // The library is cleaned up while its cameras still exist; the base class then empties the
        // site.
        m_vz.VzLPRClient_Cleanup();
        test::SimSite::TearDown();
    }
    httplib::Client client() {
        // Reads the port from camsim.port, so the site must have been loaded first.
        return httplib::Client("127.0.0.1", std::stoi(test::readFile(m_folder / "camsim.port")));
    }

    test::TempDir m_folder;
    VzLibrary m_vz;
};

TEST_F(ControlPortTest, RecognisesOnRequestAndReadsBoardFramesBack) {
    const int handle = OpenVzCamera(m_vz, "127.0.0.21", "qorvt", {});
    ASSERT_GT(handle, 0);
    Plates plates;
    ASSERT_EQ(m_vz.VzLPRClient_SetPlateInfoCallBack(handle, &Plates::report, &plates, 1), 0);
    auto http = client();
    const auto recognised = http.Post(
        "/recognise", R"({"ip":"127.0.0.21","plate":"E55555","colour":1,"type":1})", "application/json");
    ASSERT_TRUE(recognised);
    EXPECT_EQ(nlohmann::json::parse(recognised->body).at("delivered"), 1);
    // The HTTP reply can come before the callback has run, so the test waits for the plate.
    ASSERT_TRUE(test::waitUntil([&] { return plates.size() == 1; }));
    EXPECT_EQ(plates.seen[0], "E55555");
    EXPECT_EQ(http.Post("/recognise", "{", "application/json")->status, 400);

    const TBytes frame = TKFCARD().buildScreenBytes({"E55555", "欢迎光临"}, "欢迎光临", 0, 30);
    const int serial = m_vz.VzLPRClient_SerialStart(handle, 0, nullptr, nullptr);
    ASSERT_EQ(m_vz.VzLPRClient_SerialSend(serial, frame.data(), static_cast<int>(frame.size())), 0);
    const unsigned char junk[] = {0x01, 0x02};
    // The send itself accepts bytes that are no screen frame; the error appears when /serial
    // decodes what was sent, as the second entry.
    ASSERT_EQ(m_vz.VzLPRClient_SerialSend(serial, junk, 2), 0);
    const auto read = http.Get("/serial?ip=127.0.0.21");
    ASSERT_TRUE(read);
    const auto frames = nlohmann::json::parse(read->body).at("frames");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0].value("text", "").find("欢迎光临"), std::string::npos) << frames[0].dump();
    EXPECT_TRUE(frames[1].contains("error"));

    const auto slow = http.Post("/camera", R"({"ip":"127.0.0.21","delayMs":20})", "application/json");
    ASSERT_TRUE(slow);
    // The request changes the camera in this process's own network, so the new delay can be read
    // directly.
    EXPECT_EQ(camsim::simNetwork().cameraByIp("127.0.0.21")->delayMs, 20);
    EXPECT_EQ(http.Post("/camera", R"({"ip":"127.0.0.99"})", "application/json")->status, 404);
}

} // namespace
} // namespace corvel
