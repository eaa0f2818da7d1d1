// SPDX-License-Identifier: GPL-3.0-or-later
// The plate callbacks' bodies fed the records a camera library hands them.

#include "cloud/debug_log.h"
#include "console/devices/lane_devices.h"
#include "console/road/plate_intake.h"
#include "devices/camera_libraries.h"
#include "devices/lane_event_router.h"
#include "support/build_paths.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

namespace corvel::test {
namespace {

const CodePage kGbk;

// Camera libraries hand over plate and colour text in this code page, while the expected values
// are UTF-8, so each case also checks the conversion.
std::string gbk(const std::string& utf8) {
    return kGbk.fromUtf8(utf8);
}

class PlateIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pictures are saved below this folder; the last test removes it to make saving fail.
        std::filesystem::create_directories(program.path() / "Picture");
        LaneDeviceSlot netLane;
        netLane.ip = "127.0.0.31";
        netLane.model = "qy";
        netLane.open = true;
        netLane.deviceHandle = 7;
        LaneDeviceSlot iceLane;
        iceLane.ip = "127.0.0.51";
        iceLane.model = "hx";
        LaneDeviceSlot vzLane;
        vzLane.ip = "127.0.0.22";
        vzLane.open = true;
        vzLane.deviceHandle = 8;
        vzLane.vzEncrypted = 1;
        // The position gives the lane: the first slot is lane 1, the second lane 2, the third lane
        // 3.
        devices.reset({netLane, iceLane, vzLane});
        // Lane 4 has a handler but no device slot. The HvDevice cases use it, as their lane comes
        // with the callback's context and not from a slot.
        for (int lane = 1; lane <= 4; ++lane) {
            registrations.push_back(events.registerLane(lane, [this](LaneHandover handover) {
                // received is shared with the handlers, so every access to it takes the mutex.
                const std::lock_guard lock(mutex);
                received.push_back(std::move(handover));
            }));
        }
        // Built last, when the picture folder, the slots and the lane handlers are in place; the
        // optional makes this late construction possible.
        intake.emplace(
            PlateIntakePorts{devices, events, libraries, log, prompter, program.path(), "Pq7Wd3Rn9Tb5Kc1M"});
    }

    TempDir program;
    CameraLibraries libraries{camsimFolder()};
    LaneDevices devices;
    LaneEventRouter events;
    DebugLog log{program.path()};
    ScriptedPrompter prompter;
    std::vector<LaneEventRouter::Registration> registrations;
    std::mutex mutex;
    std::vector<LaneHandover> received;
    // Declared last and so destroyed first, before the devices, router and log it was built on.
    std::optional<PlateIntake> intake;
};

TEST_F(PlateIntakeTest, EachFamilyReadsItsPlateAndColour) {
    // Static, so the lambdas can use it without capturing it. The cases check only that a picture
    // file exists, not what it holds.
    static const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
    const HvResultContext hvLane4{4, nullptr};
    struct Case {
        const char* name;
        std::function<void(const PlateIntake&)> send;
        std::optional<LaneHandover> expected; ///< lane, plate, colour; nothing: no event
        bool picture = false;
    };
    const std::vector<Case> cases{
        {"NetSDK yellow-green",
         [](const PlateIntake& in) {
             // Zeroed, so the byte after the copied plate ends the text.
             std::array<unsigned char, kNetPlateInfoSize> info{};
             info[kNetPlateColourOffset] = 6;
             const std::string plate = gbk("京A12345");
             std::memcpy(info.data() + kNetPlateTextOffset, plate.data(), plate.size());
             std::array<unsigned char, kNetImageRecordSize> image{};
             // The image record carries the picture's size at its start and its address at byte 8.
             // memcpy puts both into the byte buffer without alignment trouble.
             const std::uint32_t size = sizeof jpeg;
             const auto address = reinterpret_cast<std::uintptr_t>(jpeg);
             std::memcpy(image.data(), &size, sizeof size);
             std::memcpy(image.data() + 8, &address, sizeof address);
             in.netImage(7, info.data(), image.data());
         },
         LaneHandover{1, "京A12345", kColourYellow, "", ""}, true},
        {"NetSDK camera of no lane",
         [](const PlateIntake& in) {
             std::array<unsigned char, kNetPlateInfoSize> info{};
             std::array<unsigned char, kNetImageRecordSize> image{};
             // Handle 8 does exist, but on the third slot, whose model is not "qy". A lookup by
             // handle alone would wrongly give lane 3 an event.
             in.netImage(8, info.data(), image.data());
         },
         std::nullopt},
        {"ice 黄绿色",
         [](const PlateIntake& in) {
             in.icePlate("127.0.0.51", gbk("沪B12345").c_str(), gbk("黄绿色").c_str(), jpeg, sizeof jpeg);
         },
         LaneHandover{2, "沪B12345", kColourUndetermined, "", ""}, true},
        {"ice camera of no lane",
         [](const PlateIntake& in) {
             in.icePlate("127.0.0.59", "A", gbk("蓝色").c_str(), jpeg, sizeof jpeg);
         },
         std::nullopt},
        {"HvDevice colour prefix",
         [&](const PlateIntake& in) {
             // The colour is the first character of the text: "蓝京A12345" is split into blue and
             // the plate "京A12345".
             in.hvResult(&hvLane4, kHvResultPlate, kHvResultRecord, gbk("蓝京A12345").c_str(), "<x/>",
                         nullptr, 0, 0, jpeg, sizeof jpeg, 1);
         },
         LaneHandover{4, "京A12345", kColourBlue, "", ""}, true},
        {"HvDevice without a plate",
         [&](const PlateIntake& in) {
             // The no-plate text is passed on whole, with no colour cut off its front, and blue is
             // the colour expected with it. The 13 bytes are no picture, so no file may result.
             in.hvResult(&hvLane4, kHvResultPlate, kHvResultRecord, gbk("无车牌").c_str(), nullptr, nullptr,
                         0, 0, reinterpret_cast<const unsigned char*>("not a picture"), 13, 1);
         },
         LaneHandover{4, "无车牌", kColourBlue, "", ""}, false},
        {"HvDevice real-time result",
         [&](const PlateIntake& in) {
             // The text is the same as in the plate case above; only the result type differs, and
             // that alone must keep the event back.
             in.hvResult(&hvLane4, 0xFFFF0602, kHvResultRecord, gbk("蓝京A12345").c_str(), nullptr, nullptr,
                         0, 0, nullptr, 0, 0);
         },
         std::nullopt},
        {"Hikvision other command", [](const PlateIntake& in) { in.hikMessage(3, 0x4000, nullptr, 0); },
         LaneHandover{3, "", kColourUndetermined, "", ""}, false},
        {"Hikvision short vehicle-control alarm",
         [](const PlateIntake& in) {
             std::array<char, 100> info{};
             // 100 bytes are too few for this alarm's record, so it is dropped. The case before it
             // shows the contrast: another command still gives lane 3 an event with an empty
             // plate.
             in.hikMessage(3, 0x3059, info.data(), static_cast<std::uint32_t>(info.size()));
         },
         std::nullopt},
        {"Vz real-time result",
         [](const PlateIntake& in) {
             VzPlateResult result{};
             std::memcpy(result.plate, "A12345", 6);
             // The record holds a readable plate, so the missing event is due to the kind of
             // result and not to its content.
             in.vzPlate(3, &result, 1, 0, nullptr);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The lock must end before the send: the handler takes the same mutex, and as the
            // event arrives on the calling thread, holding it here would deadlock.
            const std::lock_guard lock(mutex);
            received.clear();
        }
        c.send(*intake);
        const std::lock_guard lock(mutex);
        if (!c.expected) {
            EXPECT_TRUE(received.empty());
            continue;
        }
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].lane, c.expected->lane);
        EXPECT_EQ(received[0].plate, c.expected->plate);
        EXPECT_EQ(received[0].colour, c.expected->colour);
        // Both halves are needed, because a path can be handed over although saving the picture
        // failed; the file itself has to be there.
        EXPECT_EQ(!received[0].picturePath.empty() && std::filesystem::exists(received[0].picturePath),
                  c.picture)
            << received[0].picturePath;
    }
}

TEST_F(PlateIntakeTest, LogsAShortVehicleControlAlarm) {
    std::array<char, 100> info{};
    intake->hikMessage(3, 0x3059, info.data(), static_cast<std::uint32_t>(info.size()));
    std::ifstream file(log.path());
    std::stringstream text;
    text << file.rdbuf();
    // The log writes the command in decimal: 0x3059 is 12377. The 3 after it is the lane.
    EXPECT_NE(text.str().find("回调触发！Command: 12377 3"), std::string::npos);
    EXPECT_NE(text.str().find("Invalid pAlarmInfo or buffer size!"), std::string::npos);
}

TEST_F(PlateIntakeTest, NamesAFailedNetSdkPictureWithoutItsFolder) {
    std::filesystem::remove_all(program.path() / "Picture");
    std::array<unsigned char, kNetPlateInfoSize> info{};
    std::memcpy(info.data() + kNetPlateTextOffset, "A12345", 6);
    std::array<unsigned char, kNetImageRecordSize> image{};
    // With the folder gone the picture cannot be saved, yet the passage must still reach its lane.
    intake->netImage(7, info.data(), image.data());
    const std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    // A bare file name has an empty parent path, so this checks that the folder was left off.
    EXPECT_EQ(std::filesystem::path(received[0].picturePath).parent_path(), std::filesystem::path());
    EXPECT_NE(received[0].picturePath.find("_0_A12345.jpg"), std::string::npos);
}

} // namespace
} // namespace corvel::test
