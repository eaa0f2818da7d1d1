// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/named_mutex.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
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
    // Never through a link another user planted in the folder.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

bool ownedPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path defaultLockDir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return runtime;
    }
    // The shared temp folder is everybody's: another user could hold our lock file there and keep
    // the program from starting. Our own folder in it, made private, cannot be taken; one that
    // somebody else made first sends us to the home folder instead.
    const std::filesystem::path shared =
        std::filesystem::temp_directory_path() / ("corvel-" + std::to_string(::getuid()));
    ::mkdir(shared.c_str(), 0700);
    if (ownedPrivateFolder(shared)) {
        return shared;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".cache" / "corvel";
}

} // namespace corvel
