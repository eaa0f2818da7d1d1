// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/debug_log.h"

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

/// Every line end (CR LF, LF, a lone CR) as CR LF, and CR LF after an unended last line.
std::string toWrittenBackForm(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() != '\n') {
        out += "\r\n";
    }
    return out;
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

bool replaceWhole(const fs::path& path, std::string_view bytes) {
    fs::path next = path;
    next += ".new";
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    std::error_code ec;
    if (out) {
        fs::rename(next, path, ec);
    }
    if (!out || ec) {
        fs::remove(next, ec);
        return false;
    }
    return true;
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

    // Only our own last line can hold line ends of another form (a message may contain any), unless
    // someone else changed the file; then the whole file is checked once more.
    const std::uintmax_t checkFrom = (m_tailKnown && size == m_sizeAfterWrite) ? m_lastLineStart : 0;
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
        std::string fixed = toWrittenBackForm(*region);
        lineStart = checkFrom + fixed.size();
        fixed += line;
        if (checkFrom == 0) {
            // The whole log is rewritten: go through a second file so a failure keeps the old one.
            if (!replaceWhole(m_path, fixed)) {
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
