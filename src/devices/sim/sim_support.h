// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvel::camsim {

struct SimCamera;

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

/// The colour's name as the cameras that report it in words write it (UTF-8): "蓝色" for 1 …
/// "绿色" for 5, "未知" for any other code.
std::string colourName(std::int32_t colour);

/// A connection key as the opaque handle the pointer-handle libraries give out, and back.
void* handleOf(int key);
int keyOf(void* handle);

/// Gives the camera newKey as its encryption key when oldKey is its current one: 0, or
/// kSimFailed for a missing or empty key, kSimWrongKey for an old key that does not match.
int changeEncryptionKey(SimCamera& camera, const char* oldKey, const char* newKey);
/// Turns plate encryption on (enable != 0) or off when key is the camera's: 0, else kSimWrongKey.
int setEncryption(SimCamera& camera, const char* key, int enable);

} // namespace corvel::camsim
