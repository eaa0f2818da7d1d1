// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace corvel {

/// A system-wide mutex identified by name: an exclusive lock on a file named after it. The lock
/// is released when the holder closes it or its process ends, even by a crash.
class NamedMutex {
public:
    NamedMutex() = default;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    ~NamedMutex();

    /// Tries to take the mutex without waiting. lockDir is where the lock files live
    /// (defaultLockDir() in the program). Returns a mutex that isHeld() when this caller now
    /// owns it; not held when another holder has it or the lock file cannot be made.
    static NamedMutex tryAcquire(const std::string& name, const std::filesystem::path& lockDir);

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

/// $XDG_RUNTIME_DIR when set; else a folder of this user's own in the system temp folder
/// (corvel-<uid>, 0700), or ~/.cache/corvel when another user made that folder first.
std::filesystem::path defaultLockDir();
/// True when folder is a real folder (not a link) of this user that nobody else may write into.
bool ownedPrivateFolder(const std::filesystem::path& folder);

} // namespace corvel
