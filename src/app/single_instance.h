// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/named_mutex.h"

#include <filesystem>

namespace corvel {

/// Name of the mutex that keeps a second copy of the program from running.
inline constexpr const char* kSingleInstanceMutex = "MyAppUniqueMutexName";

/// Holds the program's single-instance mutex for the life of the first copy.
class SingleInstance {
public:
    explicit SingleInstance(std::filesystem::path lockDir) : m_lockDir(std::move(lockDir)) {}

    /// True when another copy holds the mutex or it cannot be made; false when this process
    /// now holds it (and keeps holding it until it ends or this object goes).
    bool IsAlreadyRunning();

private:
    std::filesystem::path m_lockDir;
    NamedMutex m_mutex;
};

} // namespace corvel
