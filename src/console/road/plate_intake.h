// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The booth console's plate callbacks: the five camera families call them on their own threads.
// Each writes the scene picture, builds the lane's hand-over and delivers it through the
// LaneEventRouter; it touches nothing else but the lane lookup data, read under its lock.

#include "devices/hik_api.h"
#include "devices/hv_api.h"
#include "devices/ice_api.h"
#include "devices/netsdk_api.h"
#include "devices/vz_api.h"
#include "platform/code_page.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace corvel {

class CameraLibraries;
class DebugLog;
class LaneDevices;
class LaneEventRouter;
class Prompter;

/// The context an HvDevice connection is given for its results: the lane and the connection.
/// The library keeps it for as long as the connection lives, so HvResultContexts hands them out.
struct HvResultContext {
    int lane = 0;
    void* connection = nullptr;
};

/// What the callbacks need. Everything must outlive the PlateIntake built from it.
struct PlateIntakePorts {
    LaneDevices& devices;
    LaneEventRouter& events;
    CameraLibraries& libraries;
    DebugLog& log;
    /// Shows "网络异常" when a Hikvision camera drops.
    Prompter& prompter;
    std::filesystem::path programFolder;
    /// DeviceEncryptionKey: decrypts the plate text of Vz cameras that send it encrypted.
    std::string deviceEncryptionKey;
    std::string systemCodePage = "GBK";
    /// The callbacks' clock (picture names, hand-over time); the system's when empty.
    std::function<std::chrono::system_clock::time_point()> clock = {};
};

/// The console's receiver of plate callbacks. The libraries are given the plain functions below;
/// those reach the PlateIntake that is current (NetSDK's image callback has no context, and the
/// Hikvision and HvDevice connections outlive the console), so at most one PlateIntake exists at a
/// time. Destroying it waits for callbacks inside it; later ones find none and drop the result.
class PlateIntake {
public:
    explicit PlateIntake(PlateIntakePorts ports);
    ~PlateIntake();
    PlateIntake(const PlateIntake&) = delete;
    PlateIntake& operator=(const PlateIntake&) = delete;

    // The functions to register with the libraries. Lane-bound ones exist for lanes 1 to 8 (null
    // for any other number).
    static VzPlateInfoFn vzCallback(int lane);
    static NetImageRecvFn netCallback();
    static IcePlateFn iceCallback();
    static HvResultFn hvCallback();
    static HikMessageFn hikCallback(int lane);
    static HikExceptionFn hikExceptionCallback();
    /// A context for an HvDevice connection of lane, alive until the process ends.
    static HvResultContext* hvContext(int lane, void* connection);

    // The callbacks' bodies, on the library's thread.
    void vzPlate(int lane, const VzPlateResult* results, int count, int resultType,
                 const VzImage* full) const;
    void netImage(int camera, const unsigned char* plateInfo, const unsigned char* imageRecord) const;
    void icePlate(const char* ip, const char* plate, const char* colour, const unsigned char* picture,
                  std::uint32_t pictureSize) const;
    void hvResult(const HvResultContext* context, std::uint32_t type1, std::uint32_t type2, const char* plate,
                  const char* appendXml, const unsigned char* smallImage, std::uint32_t smallSize,
                  int smallFlag, const unsigned char* bigImage, std::uint32_t bigSize, int bigFlag) const;
    void hikMessage(int lane, std::int32_t command, const char* info, std::uint32_t size) const;
    /// Whether an alarm of this Hikvision login belongs to lane (its "hk" camera's login).
    bool hikAlarmOfLane(int lane, std::int32_t loginId) const;
    /// Whether a result of this Vz handle or HvDevice connection comes from the lane's current
    /// device: one the lane has replaced may still report, and what it reports is dropped.
    bool vzHandleOfLane(int lane, int handle) const;
    bool hvConnectionOfLane(const HvResultContext& context) const;
    void hikException(std::uint32_t type) const;

private:
    std::chrono::system_clock::time_point now() const;
    /// Plate bytes of the system code page as a part of a file name (never cut inside a character).
    std::string fileText(const std::string& bytes) const;
    void deliver(int lane, const std::string& plateBytes, std::int32_t colour, std::string picturePath,
                 std::chrono::system_clock::time_point time) const;

    PlateIntakePorts m_ports;
    CodePage m_codePage;
};

/// Picture names: "yyyymmddhhnnss" and "yyyymmddhhnnsszzz" (with milliseconds) in local time.
std::string pictureSeconds(std::chrono::system_clock::time_point time);
std::string pictureMilliseconds(std::chrono::system_clock::time_point time);

/// True when the bytes begin like a JPEG picture (start-of-image marker).
bool looksLikeJpeg(const unsigned char* data, std::size_t size);

} // namespace corvel
