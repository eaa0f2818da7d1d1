// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/debug_log.h"

#include "cloud/line_text.h"
#include "platform/durable_file.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

namespace corvel {
namespace {

namespace fs = std::filesystem;

std::tm localNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

/// Whether the bytes from `offset` to the end are already what loading them as lines and writing
/// every line back with CR LF would give. Reads in blocks; `offset` is always at a line start.
bool isWrittenBackForm(const fs::path& path, std::uintmax_t offset, bool& readFailed) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        readFailed = true;
        return false;
    }
    std::array<char, 64 * 1024> block{};
    char previous = '\n';
    bool any = false;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < count; ++i) {
            const char c = block[i];
            if ((c == '\n' && previous != '\r') || (previous == '\r' && c != '\n')) {
                return false;
            }
            previous = c;
            any = true;
        }
    }
    if (in.bad()) {
        readFailed = true;
        return false;
    }
    return !any || previous == '\n';
}

/// Where the last line of the file begins: just after the last CR LF that is not the file's final
/// line end (0 when there is none). Reads backwards from the end in blocks, so a log of regular
/// lines costs one block whatever its size.
std::optional<std::uintmax_t> lastLineStart(const fs::path& path, std::uintmax_t size) {
    if (size < 2) {
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::array<char, 4096> block{};
    // The final byte is left out so that the file's own last line end is not taken; `end` is one
    // past the part still to search.
    std::uintmax_t end = size - 1;
    char following = '\0'; // the byte just after the current block, for a pair split across blocks
    while (end > 0) {
        const std::uintmax_t begin = end > block.size() ? end - block.size() : 0;
        const auto count = static_cast<std::size_t>(end - begin);
        in.seekg(static_cast<std::streamoff>(begin));
        in.read(block.data(), static_cast<std::streamsize>(count));
        if (!in) {
            return std::nullopt;
        }
        for (std::size_t i = count; i-- > 0;) {
            const char next = i + 1 < count ? block[i + 1] : following;
            if (block[i] == '\r' && next == '\n') {
                return begin + i + 2;
            }
        }
        following = block[0];
        end = begin;
    }
    return 0;
}

std::optional<std::string> readFrom(const fs::path& path, std::uintmax_t offset, std::uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(static_cast<std::size_t>(size - offset), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in || static_cast<std::size_t>(in.gcount()) != bytes.size()) {
        return std::nullopt;
    }
    return bytes;
}

bool appendBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace

std::string formatLogTime(const std::tm& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

DebugLog::DebugLog(const fs::path& baseFolder, Clock clock)
    : m_path(baseFolder / "log" / "debug.log"), m_clock(clock ? std::move(clock) : Clock(localNow)) {}

bool DebugLog::write(std::string_view message) {
    std::lock_guard lock(m_mutex);
    try {
        return writeLocked(message);
    } catch (...) {
        // A log line must never take down the thread that reports a failure.
        m_tailKnown = false;
        return false;
    }
}

bool DebugLog::writeLocked(std::string_view message) {
    std::error_code ec;
    fs::create_directories(m_path.parent_path(), ec);
    if (ec) {
        m_tailKnown = false;
        return false;
    }
    std::uintmax_t size = fs::exists(m_path, ec) ? fs::file_size(m_path, ec) : 0;
    if (ec) {
        m_tailKnown = false;
        return false;
    }

    // Only the last line can hold line ends of another form: every write leaves the lines before it
    // in the written-back form, and a message may contain any line end. The line written last is
    // known while the file keeps the length this instance left; otherwise look for it.
    std::uintmax_t checkFrom = 0;
    if (m_tailKnown && size == m_sizeAfterWrite) {
        checkFrom = m_lastLineStart;
    } else {
        std::optional<std::uintmax_t> start = lastLineStart(m_path, size);
        if (!start) {
            m_tailKnown = false;
            return false;
        }
        checkFrom = *start;
    }
    std::string line = formatLogTime(m_clock());
    line += ' ';
    line += message;
    line += "\r\n";

    m_tailKnown = false;
    std::uintmax_t lineStart = size;
    bool regular = true;
    if (size > checkFrom) {
        bool readFailed = false;
        regular = isWrittenBackForm(m_path, checkFrom, readFailed);
        if (readFailed) {
            return false;
        }
    }
    if (regular) {
        if (!appendBytes(m_path, line)) {
            return false;
        }
    } else {
        std::optional<std::string> region = readFrom(m_path, checkFrom, size);
        if (!region) {
            return false;
        }
        std::string fixed = asCrLfLines(*region);
        lineStart = checkFrom + fixed.size();
        fixed += line;
        if (checkFrom == 0) {
            // The whole log is rewritten: go through a second file so a failure keeps the old one.
            if (replaceFileDurably(m_path, fixed)) {
                return false;
            }
        } else {
            // Only our own last line changes, and it is held in memory until it is written back.
            fs::resize_file(m_path, checkFrom, ec);
            if (ec || !appendBytes(m_path, fixed)) {
                return false;
            }
        }
    }
    m_lastLineStart = lineStart;
    m_sizeAfterWrite = lineStart + line.size();
    m_tailKnown = true;
    return true;
}

} // namespace corvel
