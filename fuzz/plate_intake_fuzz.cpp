// SPDX-License-Identifier: GPL-3.0-or-later
// Any texts and picture bytes as the HvDevice and ice_ipcsdk callbacks receive them: the lane gets
// one event, and no camera text leads a picture file out of its folder.

#include "app/prompter.h"
#include "cloud/debug_log.h"
#include "console/devices/lane_devices.h"
#include "console/road/plate_intake.h"
#include "devices/camera_libraries.h"
#include "devices/lane_event_router.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace {

using corvel::fuzz::require;

// Stands in for the user without blocking: ask answers before it returns, with the number of
// buttons. For two buttons, at indexes 0 and 1, that is 2, one past the last.
class SilentPrompter : public corvel::Prompter {
public:
    void message(const std::string&) override {}
    void notice(const std::string&, const std::string&) override {}
    void error(const std::string&) override {}
    void ask(const corvel::Question& question, Answer answer) override { answer(question.buttons.size()); }
};

// Built once and shared by all inputs, so whatever a run leaves in received or on disk has to be
// cleared by the run itself. The handler registered in the constructor captures this, so a World
// must stay at the address where it was built.
struct World {
    World()
        : folder(std::filesystem::temp_directory_path() / "corvel_plate_intake_fuzz"),
          libraries(folder / "none"), log(folder) {
        std::filesystem::create_directories(folder / "Picture");
        corvel::LaneDeviceSlot ice;
        // icePlate is called with this same address below, which is what makes its camera a known
        // one.
        ice.ip = "127.0.0.51";
        devices.reset({ice});
        registration = events.registerLane(
            1, [this](corvel::LaneHandover handover) { received.push_back(std::move(handover)); });
    }
    // Declared ahead of libraries and log because members are initialised in declaration order and
    // both are built from this path.
    std::filesystem::path folder;
    // No library is loaded from an empty folder: every library call answers its failure value.
    corvel::CameraLibraries libraries;
    corvel::LaneDevices devices;
    corvel::LaneEventRouter events;
    corvel::DebugLog log;
    SilentPrompter prompter;
    // Filled by the lane handler and emptied before each callback, so that its size counts the
    // events of that callback alone.
    std::vector<corvel::LaneHandover> received;
    // Declared last and so destroyed first, while events and received, which the handler writes
    // to, still exist.
    corvel::LaneEventRouter::Registration registration;
};

/// In a day folder (yyyymmdd) of the picture folder: whatever the camera's plate, the file stays there.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The path is compared as written, without resolving it. A file at Picture/yyyymmdd/../x.jpg
    // has ".." as its parent's name, which is not eight digits, so it fails. An empty path passes
    // as no picture at all.
    const std::string day = path.parent_path().filename().string();
    return path.empty() || (path.parent_path().parent_path() == folder && day.size() == 8 &&
                            day.find_first_not_of("0123456789") == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    // Built from parts of world and declared after it, so at exit it is destroyed before them.
    static const corvel::PlateIntake intake(
        corvel::PlateIntakePorts{world.devices, world.events, world.libraries, world.log, world.prompter,
                                 world.folder, "Pq7Wd3Rn9Tb5Kc1M"});
    FuzzedDataProvider input(data, size);
    // The text may hold NUL bytes. The callbacks get it through c_str(), so they see only what
    // stands before the first NUL.
    const std::string plate = input.ConsumeRandomLengthString(64);
    const std::string colour = input.ConsumeRandomLengthString(16);
    const std::vector<std::uint8_t> picture = input.ConsumeRemainingBytes<std::uint8_t>();

    world.received.clear();
    intake.icePlate("127.0.0.51", plate.c_str(), colour.c_str(), picture.data(),
                    static_cast<std::uint32_t>(picture.size()));
    require(world.received.size() == 1, "an ice plate of a known camera gives one event");
    require(world.received[0].colour >= 0 && world.received[0].colour <= 5, "a colour code is 0 to 5");
    require(inside(world.received[0].picturePath, world.folder / "Picture"),
            "an ice picture stays in Picture");

    const corvel::HvResultContext context{1, nullptr};
    world.received.clear();
    // One buffer serves as both pictures. When no input is left for it, the size is 0 and data()
    // may be null, and the callback must still give its one event.
    intake.hvResult(&context, kHvResultPlate, kHvResultRecord, plate.c_str(), colour.c_str(), picture.data(),
                    static_cast<std::uint32_t>(picture.size()), 1, picture.data(),
                    static_cast<std::uint32_t>(picture.size()), 1);
    require(world.received.size() == 1, "an HvDevice plate result gives one event");
    require(world.received[0].colour >= 1 && world.received[0].colour <= 5, "an HvDevice colour is 1 to 5");
    require(inside(world.received[0].picturePath, world.folder / "pic"), "an HvDevice picture stays in pic");
    require(world.received[0].plate.size() <= 4 * corvel::kLanePlateBytes, "a lane plate is short");
    std::error_code ignored;
    // Removes this run's pictures so that they don't pile up over many inputs. The pic folder goes
    // whole, but Picture is only emptied, because World's constructor creates it just once.
    // Failures go into ignored and don't stop the run.
    std::filesystem::remove_all(world.folder / "pic", ignored);
    for (const auto& entry : std::filesystem::directory_iterator(world.folder / "Picture", ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    return 0;
}
