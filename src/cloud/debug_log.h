// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace corvel {

/// The failure log "log/debug.log" under a base folder (the program passes its current folder).
/// Each write adds the line "yyyy-mm-dd hh:nn:ss message" ended by CR LF. The file always reads
/// as if it had been loaded as lines (CR LF, LF or a lone CR ending a line) and written back whole
/// with CR LF after every line, yet a write costs the same on a 100 MB log as on an empty one: it
/// checks and repairs only the last line, since no write leaves another line end before it. (Bare
/// line ends that another program put before the last CR LF are therefore left as they are.)
/// Keep one instance per program and hand it to every user; writes are safe from any thread.
class DebugLog {
public:
    /// Local wall-clock time; tests pass a fixed one.
    using Clock = std::function<std::tm()>;

    explicit DebugLog(const std::filesystem::path& baseFolder, Clock clock = {});

    /// Adds one line, creating "log/" and the file when missing. Never throws; false when the file
    /// could not be written (the line is then lost, as nothing else can be done with it).
    bool write(std::string_view message);

    const std::filesystem::path& path() const { return m_path; }

private:
    bool writeLocked(std::string_view message);

    std::filesystem::path m_path;
    Clock m_clock;
    std::mutex m_mutex;
    // Where the line written last begins and how long the file was after it. While the file still
    // has that length, everything before the line is known to be in the written-back form.
    bool m_tailKnown = false;
    std::uintmax_t m_lastLineStart = 0;
    std::uintmax_t m_sizeAfterWrite = 0;
};

/// "yyyy-mm-dd hh:nn:ss" of a local time.
std::string formatLogTime(const std::tm& time);

} // namespace corvel
