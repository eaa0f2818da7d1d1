// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/durable_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvel {
namespace {

std::string systemReason(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// Unique per process and call, so that two writers of one file never write into the same side
// file: the last rename wins, and each rename brings a whole file.
std::filesystem::path sideFileOf(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path side = file;
    side += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return side;
}

std::optional<std::string> writeAndSync(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemReason("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) {
        return systemReason("fsync");
    }
    return std::nullopt;
}

std::optional<std::string> syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return systemReason("open folder");
    }
    std::optional<std::string> problem;
    // Some file systems cannot flush a folder (EINVAL); there the rename is as durable as it gets.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        problem = systemReason("fsync folder");
    }
    ::close(fd);
    return problem;
}

} // namespace

std::optional<std::string> replaceFileDurably(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path side = sideFileOf(file);
    const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return systemReason("create");
    }
    std::optional<std::string> problem = writeAndSync(fd, bytes);
    if (::close(fd) != 0 && !problem) {
        problem = systemReason("close");
    }
    if (!problem && ::rename(side.c_str(), file.c_str()) != 0) {
        problem = systemReason("rename");
    }
    if (problem) {
        ::unlink(side.c_str());
        return problem;
    }
    return syncFolder(file.parent_path());
}

} // namespace corvel
