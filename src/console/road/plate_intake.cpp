// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/road/plate_intake.h"

#include "app/picture_cleaner.h"

#include "app/prompter.h"
#include "cloud/debug_log.h"
#include "console/devices/lane_devices.h"
#include "devices/camera_libraries.h"
#include "devices/lane_event_router.h"
#include "devices/lane_handover.h"
#include "devices/plate_records.h"

#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace corvel {
namespace {

// Turns the callbacks of several camera libraries into one kind of hand-over: lane, plate bytes,
// colour, picture path and time. Free functions the libraries can call find the installed
// PlateIntake under a shared lock and pass the call on. The lane is settled from a device handle,
// login, camera number, address or connection context, and calls that match no lane are dropped.
// The plate handlers then parse the raw record, save what picture there is and end in deliver(),
// all on the library's thread. The constructor installs the intake and the destructor removes it,
// so callbacks are heard only in between.
constexpr std::size_t kVzBlockBytes = 168;
constexpr int kVzCipherBytes = 16;
constexpr int kHvXmlBytes = 10240;
constexpr int kHvBitmapBytes = 512000;
constexpr std::uint16_t kHikCapturePictureSize = 9;

/// The PlateIntake the callbacks reach. Readers are the library threads inside a callback; the
/// writer is the console installing or removing its intake, which so waits for them.
struct CurrentIntake {
    std::shared_mutex mutex;
    // Null while no intake is installed; a callback then does nothing but return.
    const PlateIntake* intake = nullptr;
};

CurrentIntake& current() {
    // A function-local static is built on first use, and the language makes that thread-safe, so
    // the first callback finds a ready mutex whichever thread it comes on.
    static CurrentIntake state;
    return state;
}

template <typename Fn> void withIntake(Fn&& fn) {
    CurrentIntake& state = current();
    // Held while fn runs, not just for the lookup, so the intake cannot be destroyed under a
    // handler. For the same reason nothing a handler calls may create or destroy a PlateIntake:
    // the thread would take the mutex a second time.
    const std::shared_lock lock(state.mutex);
    if (state.intake != nullptr) {
        fn(*state.intake);
    }
}

// The lane number is a template argument, so each lane has a function of its own and user is not
// needed to carry it. A result whose handle is not that of the lane's open device is dropped.
template <int Lane>
int vzLane(int handle, void* /*user*/, const VzPlateResult* results, int count, int resultType,
           const VzImage* full, const VzImage* /*clip*/) {
    withIntake([&](const PlateIntake& intake) {
        if (intake.vzHandleOfLane(Lane, handle)) {
            intake.vzPlate(Lane, results, count, resultType, full);
        }
    });
    return 0;
}

template <int Lane>
int hikLane(std::int32_t command, HikAlarmer* alarmer, char* info, std::uint32_t size, void* /*user*/) {
    // A call without an alarmer has no login to compare and goes on to the lane as it is.
    withIntake([&](const PlateIntake& intake) {
        // Every registered message callback hears the alarms of every armed camera: a lane takes
        // only those of its own login, or a car at one "hk" lane would pass every "hk" lane.
        if (alarmer != nullptr && !intake.hikAlarmOfLane(Lane, alarmer->loginId)) {
            return;
        }
        intake.hikMessage(Lane, command, info, size);
    });
    return 1;
}

template <std::size_t... I>
constexpr std::array<VzPlateInfoFn, sizeof...(I)> vzLanes(std::index_sequence<I...>) {
    // The pack starts at 0 and lanes at 1, so entry 0 is vzLane<1> and a lane's function stands at
    // lane - 1.
    return {&vzLane<static_cast<int>(I) + 1>...};
}
template <std::size_t... I>
constexpr std::array<HikMessageFn, sizeof...(I)> hikLanes(std::index_sequence<I...>) {
    return {&hikLane<static_cast<int>(I) + 1>...};
}
// The eight entries also set the highest lane with a callback: vzCallback(8) gives the last one,
// vzCallback(0) and vzCallback(9) give nullptr.
constexpr auto kVzLanes = vzLanes(std::make_index_sequence<8>{});
constexpr auto kHikLanes = hikLanes(std::make_index_sequence<8>{});

void netImageRecv(int camera, const unsigned char* plateInfo, const unsigned char* imageRecord) {
    withIntake([&](const PlateIntake& intake) { intake.netImage(camera, plateInfo, imageRecord); });
}

// The lane is found from the camera's address in icePlate, so context stays unused.
void icePlateRecv(void* /*context*/, const char* ip, const char* plate, const char* colour,
                  const unsigned char* picture, std::uint32_t pictureSize, const unsigned char* /*clip*/,
                  std::uint32_t /*clipSize*/, int /*speed*/, int /*vehicleType*/, int /*reserved1*/,
                  int /*reserved2*/) {
    withIntake([&](const PlateIntake& intake) { intake.icePlate(ip, plate, colour, picture, pictureSize); });
}

int hvResultRecv(void* context, std::uint32_t type1, std::uint32_t type2, std::uint32_t /*carId*/,
                 const char* plate, const char* appendXml, const unsigned char* smallImage,
                 std::uint32_t smallSize, int smallFlag, const unsigned char* bigImage, std::uint32_t bigSize,
                 int bigFlag) {
    withIntake([&](const PlateIntake& intake) {
        const auto* lane = static_cast<const HvResultContext*>(context);
        if (lane != nullptr && intake.hvConnectionOfLane(*lane)) {
            intake.hvResult(lane, type1, type2, plate, appendXml, smallImage, smallSize, smallFlag, bigImage,
                            bigSize, bigFlag);
        }
    });
    return 0;
}

void hikExceptionRecv(std::uint32_t type, std::int32_t /*userId*/, std::int32_t /*handle*/, void* /*user*/) {
    withIntake([&](const PlateIntake& intake) { intake.hikException(type); });
}

/// Writes the bytes to path; false when the file could not be written whole.
bool writeFile(const std::filesystem::path& path, const unsigned char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    // An empty picture leaves an empty file and counts as written; data may be null then.
    if (size > 0) {
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Closing flushes what is still buffered, so a full disk may show only here. A test of the
    // stream before this line would miss it.
    out.close();
    return !out.fail();
}

std::string text(const char* value) {
    // A std::string must not be built from a null pointer, and library arguments pass through here
    // unchecked.
    return value != nullptr ? std::string(value) : std::string();
}

std::tm localParts(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // Fills the caller's own struct, where localtime would use a buffer shared by the library
    // threads that can be here at once.
    localtime_r(&seconds, &parts);
    return parts;
}

int randomBelow100() {
    // One engine per thread, so callbacks on different threads draw without a lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 99)(engine);
}

} // namespace

std::string pictureSeconds(std::chrono::system_clock::time_point time) {
    const std::tm parts = localParts(time);
    char buffer[32];
    // Fourteen digits in local time, from the year down to the second.
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &parts);
    return buffer;
}

std::string pictureMilliseconds(std::chrono::system_clock::time_point time) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    char buffer[8];
    // Padded to three digits so the stamp keeps its width: 7 ms becomes 007. The remainder is
    // negative for a time before the epoch, and -250 becomes 750.
    std::snprintf(buffer, sizeof buffer, "%03d", static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return pictureSeconds(time) + buffer;
}

bool looksLikeJpeg(const unsigned char* data, std::size_t size) {
    // These are the JPEG start marker and the first byte of the marker after it. The size is
    // tested before the bytes are read; the rest of the picture is not examined.
    return data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

PlateIntake::PlateIntake(PlateIntakePorts ports)
    : m_ports(std::move(ports)), m_codePage(m_ports.systemCodePage) {
    // The members are complete by now, which they must be, as a callback can enter the intake the
    // moment the lock is released. A later intake takes the place of an earlier one.
    CurrentIntake& state = current();
    const std::unique_lock lock(state.mutex);
    state.intake = this;
}

PlateIntake::~PlateIntake() {
    CurrentIntake& state = current();
    const std::unique_lock lock(state.mutex);
    // An older intake destroyed after its successor was installed must leave the successor in
    // place.
    if (state.intake == this) {
        state.intake = nullptr;
    }
}

VzPlateInfoFn PlateIntake::vzCallback(int lane) {
    return lane >= 1 && lane <= static_cast<int>(kVzLanes.size())
               ? kVzLanes[static_cast<std::size_t>(lane - 1)]
               : nullptr;
}

NetImageRecvFn PlateIntake::netCallback() {
    return &netImageRecv;
}

IcePlateFn PlateIntake::iceCallback() {
    return &icePlateRecv;
}

HvResultFn PlateIntake::hvCallback() {
    return &hvResultRecv;
}

HikMessageFn PlateIntake::hikCallback(int lane) {
    return lane >= 1 && lane <= static_cast<int>(kHikLanes.size())
               ? kHikLanes[static_cast<std::size_t>(lane - 1)]
               : nullptr;
}

HikExceptionFn PlateIntake::hikExceptionCallback() {
    return &hikExceptionRecv;
}

HvResultContext* PlateIntake::hvContext(int lane, void* connection) {
    // The library may call back with a context as long as its connection lives, and connections
    // are never closed: the contexts stay until the process ends (a few bytes per open).
    static std::mutex mutex;
    // Adding to the end of a deque does not move its elements, so pointers given out earlier stay
    // valid. A vector would break them when it grows.
    static std::deque<HvResultContext> contexts;
    const std::lock_guard lock(mutex);
    contexts.push_back({lane, connection});
    return &contexts.back();
}

// The plate handlers ask once per car and use that one value for the folder, the file name and the
// hand-over, so the three agree even across midnight.
std::chrono::system_clock::time_point PlateIntake::now() const {
    return m_ports.clock ? m_ports.clock() : std::chrono::system_clock::now();
}

std::string PlateIntake::fileText(const std::string& bytes) const {
    std::string name;
    // A garbled plate can hold bytes the code page does not know. lanePlateText then gives the
    // name, so the car is not lost to the exception.
    try {
        name = m_codePage.toUtf8(bytes);
    } catch (const CodePageError&) {
        name = lanePlateText(bytes, m_codePage);
    }
    // A camera's text must not lead the file out of its picture folder.
    for (char& c : name) {
        // Done on the UTF-8 text, where these two byte values are only ever the characters
        // themselves; in a double-byte code page a backslash byte can be the second half of a
        // character. A plate read as ../12 becomes .._12.
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    return name;
}

// The plate travels as the camera's raw bytes, not as fileText() made it for the file name. The
// handlers save the picture before they come here, so a saved file is already there when the lane
// learns its path.
void PlateIntake::deliver(int lane, const std::string& plateBytes, std::int32_t colour,
                          std::string picturePath, std::chrono::system_clock::time_point time) const {
    m_ports.events.deliver(
        lane, makeLaneHandover(lane, plateBytes, colour, std::move(picturePath), m_codePage, time));
}

void PlateIntake::vzPlate(int lane, const VzPlateResult* results, int /*count*/, int resultType,
                          const VzImage* full) const {
    // Real-time results come before the stable one of the same car.
    if (resultType == 0 || results == nullptr) {
        return;
    }
    const auto time = now();
    std::array<unsigned char, kVzBlockBytes> block{};
    // Only the first result is read. The copy is bounded by the smaller of the two sizes, and
    // whatever the record does not fill stays zero.
    std::memcpy(block.data(), results, std::min(sizeof(VzPlateResult), block.size()));
    const auto plate = parseVzPlateResult(RecordBytes(block.data(), block.size()));
    std::string plateBytes = plate->plate;
    const auto folder = pictureDayFolder(m_ports.programFolder / "Result", time, true);

    const auto slot = m_ports.devices.lane(lane);
    // The decrypted text replaces the plate only when the library returns 0; otherwise the plate
    // stays as parsed and the car is still delivered.
    if (slot && slot->vzEncrypted > 0) {
        std::array<unsigned char, kVzCipherBytes> output{};
        if (m_ports.libraries.vz().VzLPRClient_AesCtrDecrypt(block.data(), kVzCipherBytes,
                                                             m_ports.deviceEncryptionKey.c_str(),
                                                             output.data(), kVzCipherBytes) == 0) {
            const auto* chars = reinterpret_cast<const char*>(output.data());
            // Text that fills all 16 bytes has no terminating zero, so the search for the end is
            // bounded by the buffer.
            plateBytes.assign(chars, strnlen(chars, output.size()));
        }
    }
    // Built after the decryption, so the file bears the same plate as the hand-over.
    const auto path = folder / (fileText(plateBytes) + "_" + pictureSeconds(time) + ".jpg");
    if (full != nullptr) {
        m_ports.libraries.vz().VzLPRClient_ImageSaveToJpeg(full, path.c_str(), 90);
    }
    deliver(lane, plateBytes, plate->colour, path.string(), time);
}

void PlateIntake::netImage(int camera, const unsigned char* plateInfo,
                           const unsigned char* imageRecord) const {
    // Only NetSDK lanes: a Vz client handle may be the same small number, and its lane would
    // open its barrier for a car at another lane.
    const int lane = m_ports.devices.laneOfNetSdkCamera(camera);
    if (lane == 0 || plateInfo == nullptr) {
        return;
    }
    const auto time = now();
    const auto plate = parseNetPlateInfo(RecordBytes(plateInfo, kNetPlateInfoSize));
    const PictureView picture = imageRecord != nullptr
                                    ? parseNetImageRecord(RecordBytes(imageRecord, kNetImageRecordSize))
                                    : PictureView{};
    // Kept for the fallback name as well, which has the same stamp and plate but 0 in place of the
    // random number, and no folder.
    const std::string stamp = pictureMilliseconds(time);
    const std::string plateName = fileText(plate->plate);
    // Picture/ itself is expected to exist: without it the write fails, as it always has.
    const auto path = pictureDayFolder(m_ports.programFolder / "Picture", time, false) /
                      (stamp + "_" + std::to_string(randomBelow100()) + "_" + plateName + ".jpg");
    std::string picturePath = path.string();
    if (!writeFile(path, picture.data, picture.size)) {
        // The lane is told of a file that does not exist rather than of no picture at all.
        picturePath = stamp + "_0_" + plateName + ".jpg";
    }
    deliver(lane, plate->plate, plate->colour, std::move(picturePath), time);
}

void PlateIntake::icePlate(const char* ip, const char* plate, const char* colour,
                           const unsigned char* picture, std::uint32_t pictureSize) const {
    const int lane = m_ports.devices.laneOfIp(text(ip));
    if (lane == 0) {
        return;
    }
    const auto time = now();
    const std::string plateBytes = text(plate);
    // The colour comes as text in the camera's code page and is converted to UTF-8 before the
    // lookup.
    const std::int32_t code = iceColourCode(fileText(text(colour)));
    const auto path = pictureDayFolder(m_ports.programFolder / "Picture", time, false) /
                      (pictureMilliseconds(time) + "_0_" + fileText(plateBytes) + ".jpg");
    // A null picture is given size 0 whatever pictureSize says, so writeFile does not read from
    // it.
    writeFile(path, picture, picture != nullptr ? pictureSize : 0);
    deliver(lane, plateBytes, code, path.string(), time);
}

void PlateIntake::hvResult(const HvResultContext* context, std::uint32_t type1, std::uint32_t type2,
                           const char* plate, const char* appendXml, const unsigned char* smallImage,
                           std::uint32_t smallSize, int smallFlag, const unsigned char* bigImage,
                           std::uint32_t bigSize, int bigFlag) const {
    if (context == nullptr || !isHvPlateResult(type1, type2)) {
        return;
    }
    const auto time = now();
    const HvDeviceLibrary& hv = m_ports.libraries.hv();
    // The plate is still in the camera's code page while this source text is UTF-8, so the
    // no-plate text is converted to the same bytes first.
    const HvPlate split = splitHvPlate(text(plate), m_codePage.fromUtf8("无车牌"));
    if (appendXml != nullptr) {
        // Read as the camera's firmware expects it to be read; nothing of it is used.
        std::vector<char> xml(kHvXmlBytes);
        hv.HVAPIUTILS_ParsePlateXmlStringEx(appendXml, xml.data(), kHvXmlBytes);
    }
    const auto folder = pictureDayFolder(m_ports.programFolder / "pic", time, true);
    const std::string name = pictureMilliseconds(time) + "_" + fileText(split.plate);
    if (smallFlag == 1 && smallSize > 0 && smallImage != nullptr) {
        std::vector<unsigned char> bitmap(kHvBitmapBytes);
        // Goes in as the room in the buffer and comes back as the bitmap's length. The length is
        // checked at both ends before it is used: 0, a negative value or more than 512000 writes
        // no bitmap.
        int size = kHvBitmapBytes;
        if (hv.HVAPIUTILS_SmallImageToBitmapEx(smallImage, smallSize, bitmap.data(), &size) == 0 &&
            size > 0 && size <= kHvBitmapBytes) {
            writeFile(folder / (name + ".bmp"), bitmap.data(), static_cast<std::size_t>(size));
        }
    }
    // Stays empty unless the big picture looks like a JPEG and was written whole. The small bitmap
    // is saved beside it, but its path is not handed on.
    std::string picturePath;
    if (bigFlag == 1 && bigSize > 0 && looksLikeJpeg(bigImage, bigSize)) {
        const auto path = folder / (name + ".jpg");
        if (writeFile(path, bigImage, bigSize)) {
            picturePath = path.string();
        }
    }
    deliver(context->lane, split.plate, hvColourCode(fileText(split.colourPrefix)), std::move(picturePath),
            time);
}

bool PlateIntake::hikAlarmOfLane(int lane, std::int32_t loginId) const {
    const auto slot = m_ports.devices.lane(lane);
    // The login number alone would not do, as the field holds some value even while the lane is
    // not logged in.
    return slot && slot->model == "hk" && slot->hikLoggedIn && slot->hikLogin == loginId;
}

bool PlateIntake::vzHandleOfLane(int lane, int handle) const {
    const auto slot = m_ports.devices.lane(lane);
    // A closed lane can still hold a number that equals another device's handle, so the lane must
    // be open as well.
    return slot && slot->open && slot->deviceHandle == handle;
}

bool PlateIntake::hvConnectionOfLane(const HvResultContext& context) const {
    const auto slot = m_ports.devices.lane(context.lane);
    // Contexts outlive the lane's use of a connection. After the lane has opened a new one, a late
    // result still carries the old pointer and is refused here.
    return slot && slot->hvConnection != nullptr && slot->hvConnection == context.connection;
}

void PlateIntake::hikMessage(int lane, std::int32_t command, const char* info, std::uint32_t size) const {
    m_ports.log.write("回调触发！Command: " + std::to_string(command) + " " + std::to_string(lane));
    const auto* bytes = reinterpret_cast<const unsigned char*>(info);
    // A null info is parsed as zero bytes, whatever size the library gave.
    const auto event = parseHikAlarm(command, RecordBytes(bytes, bytes != nullptr ? size : 0));
    if (!event) {
        // Only a vehicle control alarm that could not be parsed is logged; other commands without
        // an event end here silently.
        if (command == kHikCommandVehicleControl) {
            m_ports.log.write("Invalid pAlarmInfo or buffer size!");
        }
        return;
    }
    const auto time = now();
    const std::string stamp = pictureMilliseconds(time);
    const std::string plateName = fileText(event->plate);
    const auto pictureFolder = pictureDayFolder(m_ports.programFolder / "Picture", time, false);
    std::string picturePath;
    switch (command) {
    case kHikCommandPlateResult:
    case kHikCommandTrafficResult:
        // Every picture is saved under its index and the last one's path goes to the lane: three
        // pictures give _0_, _1_ and _2_, and _2_ is delivered. Without pictures the path stays
        // empty.
        for (std::size_t i = 0; i < event->pictures.size(); ++i) {
            const auto path = pictureFolder / (stamp + "_" + std::to_string(i) + "_" + plateName + ".jpg");
            writeFile(path, event->pictures[i].data,
                      event->pictures[i].empty() ? 0 : event->pictures[i].size);
            picturePath = path.string();
        }
        break;
    case kHikCommandVehicleControl: {
        m_ports.log.write("图片" + std::to_string(event->pictureValue));
        const auto path = pictureFolder / (stamp + "_0_" + plateName + ".jpg");
        const auto slot = m_ports.devices.lane(lane);
        HikJpegParams params{kHikCapturePictureSize, 0};
        // For this command the camera is asked for a still, which the library saves at path
        // itself. The call runs inside the callback with the shared lock held, so removing the
        // intake waits for it too.
        m_ports.libraries.hik().NET_DVR_CaptureJPEGPicture(slot ? slot->hikLogin : 0, 1, &params,
                                                           path.c_str());
        picturePath = path.string();
        break;
    }
    // An event from any other command is still delivered, without a picture path.
    default:
        break;
    }
    deliver(lane, event->plate, event->colour, std::move(picturePath), time);
}

void PlateIntake::hikException(std::uint32_t type) const {
    if (type == kHikExceptionReconnect) {
        m_ports.prompter.message("网络异常");
    }
}

} // namespace corvel
