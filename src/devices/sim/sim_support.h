// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace corvel::camsim {

/// Result codes the simulated libraries answer with.
inline constexpr int kSimFailed = -1;      ///< unknown handle, unreachable camera, bad argument
inline constexpr int kSimFileMissing = -2; ///< a package or configuration file missing or empty
inline constexpr int kSimWrongKey = -3;    ///< a key or password that does not match the camera's

/// True when the file exists and is not empty: what a camera accepts as a package or a config.
bool usableFile(const std::filesystem::path& path);
/// UTF-8 text in the cameras' code page (GBK); the text unchanged when it cannot be converted.
std::string toCameraText(const std::string& utf8);
/// The reverse; the bytes unchanged when they are not GBK.
std::string fromCameraText(const std::string& bytes);
/// Copies text into a fixed C buffer of size bytes, always NUL-terminated.
void copyText(char* buffer, std::size_t size, const std::string& text);
/// True when a and b (dotted IPv4 texts) lie in one subnet under mask; false when any is invalid.
bool sameSubnet(const std::string& a, const std::string& b, const std::string& mask, bool& valid);

} // namespace corvel::camsim
