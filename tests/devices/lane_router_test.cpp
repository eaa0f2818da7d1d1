// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/camera_libraries.h"
#include "devices/lane_event_router.h"
#include "devices/lane_video_router.h"
#include "devices/vz_camera.h"
#include "sim_fixture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvel {
namespace {

using namespace std::chrono_literals;

// Follows a plate from the bytes a camera library reports to the lane that handles it.
// makeLaneHandover() decodes the bytes, LaneEventRouter hands the result to the newest sink of the
// lane number, and LaneVideoRouter does the same for frames through a VideoSink pointer that the
// camera library receives as its window. A registration is a handle whose reset must end all calls
// into the sink, because lanes are destroyed straight afterwards. Camera threads deliver while
// lanes come and go, so several tests race the two; the last one runs the whole path on a
// simulated camera.
std::string gbk(const std::string& utf8) {
    return CodePage().fromUtf8(utf8);
}

// At most sixteen bytes are used, and a Chinese character takes two in GBK. "A" plus eight
// characters is 17 bytes, so the cut leaves "A", seven characters and half of the eighth, and that
// half is dropped rather than shown as a broken character.
TEST(LanePlateText, DecodesTheSystemCodePageAndNeverSplitsACharacter) {
    const std::string eight = gbk("京津冀晋蒙辽吉黑"); // 16 bytes
    const struct {
        const char* name;
        // A std::string, so that a NUL and the bytes behind it reach the function.
        std::string bytes;
        std::string plate;
    } cases[] = {
        {"ordinary", gbk("京A12345"), "京A12345"},
        {"stops at the NUL", gbk("京A12345") + std::string(1, '\0') + "junk", "京A12345"},
        {"sixteen bytes exactly", eight, "京津冀晋蒙辽吉黑"},
        {"cut inside the ninth character", eight + gbk("沪"), "京津冀晋蒙辽吉黑"},
        {"cut inside the eighth character", "A" + eight, "A京津冀晋蒙辽吉"},
        {"ASCII beyond sixteen bytes", "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"},
        {"undecodable bytes",
         std::string("\xFF\xFF"
                     "A1",
                     4),
         "??A1"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lanePlateText(c.bytes, CodePage()), c.plate) << c.name;
    }
}

TEST(LaneHandover, CarriesTheDecodedPlateColourPathAndLocalTime) {
    std::tm parts{};
    parts.tm_year = 2024 - 1900;
    // Months count from 0, so 10 is November and has to come out as "11".
    parts.tm_mon = 10;
    parts.tm_mday = 7;
    parts.tm_hour = 8;
    parts.tm_min = 5;
    parts.tm_sec = 9;
    // A negative value lets mktime work out daylight saving itself. The time is built and printed
    // as local time, so the expected text holds in any time zone.
    parts.tm_isdst = -1;
    const auto time = std::chrono::system_clock::from_time_t(std::mktime(&parts));
    const LaneHandover handover =
        makeLaneHandover(3, gbk("粤B0001"), kColourGreen, "/srv/Picture/x.jpg", CodePage(), time);
    EXPECT_EQ(handover.lane, 3);
    EXPECT_EQ(handover.plate, "粤B0001");
    EXPECT_EQ(handover.colour, kColourGreen);
    EXPECT_EQ(handover.picturePath, "/srv/Picture/x.jpg");
    EXPECT_EQ(handover.time, "2024-11-07 08:05:09");
}

// deliver() returns whether a sink took the event, so false means that the lane had none.
TEST(LaneEventRouter, DropsEventsOfUnregisteredLanesAndHandsTheRestToTheNewestSink) {
    LaneEventRouter router;
    EXPECT_FALSE(router.deliver(1, {}));
    std::vector<LaneHandover> first;
    std::vector<LaneHandover> second;
    auto a = router.registerLane(1, [&](LaneHandover h) { first.push_back(std::move(h)); });
    // The handover says lane 0 but arrives as lane 1: the router writes the lane number it
    // delivers to.
    EXPECT_TRUE(router.deliver(1, {0, "A1", 1, "", ""}));
    EXPECT_FALSE(router.deliver(2, {}));
    // Registering the same lane again replaces the sink; the older handle stays alive but owns
    // nothing any more.
    auto b = router.registerLane(1, [&](LaneHandover h) { second.push_back(std::move(h)); });
    EXPECT_TRUE(router.deliver(1, {0, "A2", 1, "", ""}));
    a.reset(); // the replaced registration no longer removes anything
    EXPECT_TRUE(router.deliver(1, {0, "A3", 1, "", ""}));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].lane, 1);
    EXPECT_EQ(first[0].plate, "A1");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].plate, "A3");
    b.reset();
    EXPECT_FALSE(router.deliver(1, {}));

    // A lane may drop its registration from inside its own sink.
    LaneEventRouter::Registration self;
    int calls = 0;
    // The sink drops its registration while the router is still calling it. If that reset waited
    // for running deliveries without exempting its own, it would wait for itself for ever.
    self = router.registerLane(4, [&](LaneHandover) {
        ++calls;
        self.reset();
    });
    EXPECT_TRUE(router.deliver(4, {}));
    EXPECT_FALSE(router.deliver(4, {}));
    EXPECT_EQ(calls, 1);
}

// Each plate is its event's number, so a lane's list must read 0 to 1999 without a gap, repeat or
// swap.
TEST(LaneEventRouter, EachLaneGetsItsEventsInOrderWhileLanesComeAndGo) {
    constexpr int kEvents = 2000;
    LaneEventRouter router;
    // Each vector is filled by the one thread that delivers to its lane, so no lock is needed.
    std::array<std::vector<int>, 8> seen;
    std::vector<LaneEventRouter::Registration> lanes;
    for (int lane = 1; lane <= 8; ++lane) {
        lanes.push_back(router.registerLane(lane, [&seen, lane](LaneHandover h) {
            seen[static_cast<std::size_t>(lane - 1)].push_back(std::stoi(h.plate));
        }));
    }
    std::atomic<bool> done{false};
    // Lane 9 is registered and dropped over and over beside the eight busy ones.
    std::thread churn([&] {
        while (!done) {
            auto passing = router.registerLane(9, [](LaneHandover) {});
            router.deliver(9, {});
        }
    });
    std::vector<std::thread> cameras;
    for (int lane = 1; lane <= 8; ++lane) {
        cameras.emplace_back([&router, lane] {
            for (int i = 0; i < kEvents; ++i) {
                router.deliver(lane, {0, std::to_string(i), 1, "", ""});
            }
        });
    }
    for (auto& camera : cameras) {
        camera.join();
    }
    // Set only after the cameras have finished, so that lane 9 keeps coming and going for as long
    // as events are delivered.
    done = true;
    churn.join();
    lanes.clear();
    for (const auto& events : seen) {
        ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
        for (int i = 0; i < kEvents; ++i) {
            ASSERT_EQ(events[static_cast<std::size_t>(i)], i);
        }
    }
}

/// A lane as the router sees it: an object its sink points into, destroyed right after its
/// registration is dropped.
struct Lane {
    // Filled without a lock although three threads deliver to the lane, so the test relies on the
    // router calling one lane's sink by one thread at a time.
    std::vector<std::string> plates;
    // Atomic because the main thread polls it while the cameras deliver.
    std::atomic<int> calls{0};
};

// Two hundred rounds of register, receive at least three plates, and destroy, with three threads
// delivering throughout.
TEST(LaneEventRouter, ARemovedLaneIsNeverReachedAgainWhileCamerasKeepDelivering) {
    LaneEventRouter router;
    std::atomic<bool> done{false};
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
    std::vector<std::thread> cameras;
    for (int t = 0; t < 3; ++t) {
        cameras.emplace_back([&] {
            while (!done) {
                router.deliver(1, {0, "A12345", 1, "", ""});
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto lane = std::make_unique<Lane>();
        // Must be cleared before registering, since a camera may call the new sink at once and
        // would be counted as late.
        removed = false;
        Lane* target = lane.get();
        auto registration = router.registerLane(1, [target, &removed, &lateCalls](LaneHandover h) {
            // Checked before the target is touched, so a late call is counted even if the access
            // that follows goes wrong.
            if (removed) {
                ++lateCalls;
            }
            target->plates.push_back(std::move(h.plate));
            ++target->calls;
        });
        // Let some deliveries reach it (the cameras never stop), then take it away mid-stream.
        while (lane->calls < 3) {
            std::this_thread::yield();
        }
        // The reset has to wait for a delivery already inside the sink. Only then may the flag be
        // raised and the lane freed.
        registration.reset();
        removed = true;
        lane.reset(); // a delivery reaching it now would be a use after free
    }
    done = true;
    for (auto& camera : cameras) {
        camera.join();
    }
    EXPECT_EQ(lateCalls, 0);
}

// Of the four frames sent, one counts. The first comes before the widget registers, the third goes
// to lane 3 and the last follows the reset.
TEST(LaneVideoRouter, FramesGoToTheLanesWidgetAndStopWhenItGoes) {
    LaneVideoRouter router;
    EXPECT_EQ(router.window(0), nullptr);
    EXPECT_EQ(router.window(9), nullptr);
    ASSERT_NE(router.window(2), nullptr);
    // The pointer is taken before any widget exists and is used unchanged afterwards: a camera
    // keeps one window while widgets come and go behind it.
    auto* sink = static_cast<VideoSink*>(router.window(2));
    // Two by two pixels of four bytes each, hence 8 bytes per line.
    const std::uint32_t pixels[4] = {0xff000000u, 0xffffffffu, 0xff00ff00u, 0xff0000ffu};
    sink->frame(sink->context, pixels, 2, 2, 8); // nobody watches yet: dropped

    int frames = 0;
    auto widget =
        router.registerLane(2, [&](const std::uint32_t* p, int width, int height, int bytesPerLine) {
            // The same address, so the widget gets the caller's buffer and not a copy.
            EXPECT_EQ(p, pixels);
            EXPECT_EQ(width, 2);
            EXPECT_EQ(height, 2);
            EXPECT_EQ(bytesPerLine, 8);
            ++frames;
        });
    sink->frame(sink->context, pixels, 2, 2, 8);
    auto* other = static_cast<VideoSink*>(router.window(3));
    other->frame(other->context, pixels, 2, 2, 8);
    widget.reset();
    sink->frame(sink->context, pixels, 2, 2, 8);
    EXPECT_EQ(frames, 1);
}

class LaneRoutesOnSimulatedCameras : public test::SimSite {};

/// The Vz plate callback of a lane as a console registers it: the lane number bound in.
struct VzLaneContext {
    const LaneEventRouter* router = nullptr;
    int lane = 0;
    // A static function, since the library takes a plain function pointer. The lane comes back
    // through the user pointer, so the context must outlive the callback.
    static int plate(int, void* user, const VzPlateResult* results, int count, int resultType, const VzImage*,
                     const VzImage*) {
        const auto* self = static_cast<const VzLaneContext*>(user);
        // Results of type 0 are not forwarded, and the array is not read when it is null or empty.
        if (resultType == 0 || count < 1 || !results) {
            return 0;
        }
        // The view spans the whole plate array, so no terminating NUL is needed; decoding stops at
        // the first NUL if there is one. Only the first result is used.
        self->router->deliver(
            self->lane, makeLaneHandover(self->lane, std::string_view(results->plate, sizeof results->plate),
                                         results->colour, "", CodePage()));
        return 0;
    }
};

TEST_F(LaneRoutesOnSimulatedCameras, PlatesAndVideoOfACameraReachItsLaneFromTheLibrarysThreads) {
    CameraLibraries libraries(test::libraryFolder());
    LaneEventRouter events;
    LaneVideoRouter video;
    VzLaneContext context{&events, 5};
    // Plates arrive on a thread of the library, so the test locks around each access to the list.
    std::mutex mutex;
    std::vector<LaneHandover> handed;
    std::atomic<int> frames{0};
    auto lane = events.registerLane(5, [&](LaneHandover h) {
        std::lock_guard lock(mutex);
        handed.push_back(std::move(h));
    });
    auto widget = video.registerLane(5, [&](const std::uint32_t*, int, int, int) { ++frames; });

    // Held for the rest of the test, because the library has to stay initialised while the camera
    // is open.
    LibrarySession::Handle session = libraries.vzSession().acquire();
    VzLibrary& vz = libraries.vz();
    const int handle = OpenVzCamera(vz, "127.0.0.21", "qorvt", [](const std::string&) {});
    ASSERT_NE(handle, 0);
    ASSERT_EQ(vz.VzLPRClient_SetPlateInfoCallBack(handle, &VzLaneContext::plate, &context, 1), 0);
    const int play = vz.VzLPRClient_StartRealPlay(handle, video.window(5));
    ASSERT_GT(play, 0);

    ASSERT_EQ(camsim::simNetwork().recognise("127.0.0.21", {"京A12345", kColourYellow, 1}), 1);
    // Delivery is asynchronous, so the list is polled, and the lock is released between polls to
    // let the sink in.
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return handed.size() == 1;
    }));
    EXPECT_TRUE(test::waitUntil([&] { return frames > 0; }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].lane, 5);
        EXPECT_EQ(handed[0].plate, "京A12345");
        EXPECT_EQ(handed[0].colour, kColourYellow);
    }

    // The widget goes while the camera keeps playing: no frame reaches it any more.
    widget.reset();
    // Taken after the reset, so that any frame reaching the widget later shows up as a difference.
    const int seen = frames;
    lane.reset();
    // The camera still has its callback, so the plate is recognised and reported, but the router
    // finds no lane 5 to give it to.
    EXPECT_EQ(camsim::simNetwork().recognise("127.0.0.21", {"京B54321", kColourBlue, 1}), 1);
    vz.VzLPRClient_StopRealPlay(play);
    // Unhooks the callback while the context it points to still exists.
    vz.VzLPRClient_SetPlateInfoCallBack(handle, nullptr, nullptr, 0);
    EXPECT_EQ(frames, seen);
    std::lock_guard lock(mutex);
    EXPECT_EQ(handed.size(), 1u);
}

} // namespace
} // namespace corvel
