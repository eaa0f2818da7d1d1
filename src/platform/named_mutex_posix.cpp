// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/named_mutex.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace corvel {

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

NamedMutex::~NamedMutex() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

NamedMutex NamedMutex::tryAcquire(const std::string& name, const std::filesystem::path& lockDir) {
    NamedMutex mutex;
    std::error_code ec;
    std::filesystem::create_directories(lockDir, ec);
    const std::filesystem::path file = lockDir / (name + ".lock");
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return mutex;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return mutex;
    }
    mutex.m_fd = fd;
    return mutex;
}

std::filesystem::path defaultLockDir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return runtime;
    }
    return std::filesystem::temp_directory_path();
}

} // namespace corvel
