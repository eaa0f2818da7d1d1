// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/vz_library.h"

#include <functional>
#include <string>

namespace corvel {

/// Receives the line for the configuration tool's error line (errorTxt).
using ErrorLineSink = std::function<void(const std::string&)>;

/// Port and user every Vz camera is opened with.
inline constexpr std::uint16_t kVzCameraPort = 80;
inline constexpr const char* kVzCameraUser = "admin";

/// Opens the Vz camera at ip as "admin" on port 80 with vzLoginPassword (the program setting
/// VzLoginPassword). Returns the handle, or 0 after writing "<ip> 设备打开失败，..." to errorLine.
int OpenVzCamera(const VzLibrary& vz, const std::string& ip, const std::string& vzLoginPassword,
                 const ErrorLineSink& errorLine);

/// The same with a password of the caller's (a lane's own camera password).
int OpenVzCameraWithPassword(const VzLibrary& vz, const std::string& ip, const std::string& password,
                             const ErrorLineSink& errorLine);

} // namespace corvel
