// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvel {

/// The folder, inside a picture folder, that holds one local day's pictures: "yyyymmdd".
std::string pictureDayName(std::chrono::system_clock::time_point time);

/// root / pictureDayName(time), made when missing. A root that must already exist (createRoot
/// false) is not made, and the day folder then neither: writing into it fails as it would have.
std::filesystem::path pictureDayFolder(const std::filesystem::path& root,
                                       std::chrono::system_clock::time_point time, bool createRoot);

/// Free space on the disk that holds a folder; the disk itself in the program, a script in tests.
class FreeSpaceSource {
public:
    virtual ~FreeSpaceSource() = default;
    /// Bytes an unprivileged user may still write there; nullopt when it cannot be told.
    virtual std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) = 0;
};

/// FreeSpaceSource of the real disk (statvfs).
class DiskFreeSpace final : public FreeSpaceSource {
public:
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) override;
};

/// When pictures go. Records are never touched; only picture files are.
struct PictureCleanupRules {
    /// Under this much free space the oldest pictures are removed until it is back above it.
    std::uint64_t floorBytes = 5ULL << 30;
    /// Pictures of a day older than this many days are removed; 0 keeps them while there is room.
    int keepDays = 0;
};

/// What one pass did.
struct CleanupPass {
    std::uint64_t removed = 0; ///< picture files removed
    std::string oldestKept;    ///< after a removal, the oldest day folder left ("" when none)
    /// False when free space stays under the floor with only today's pictures left, or cannot be told.
    bool aboveFloor = true;
};

/// Removes the oldest pictures of the picture folders when the disk runs short, and those past the
/// days to keep. Pictures live in day folders (root/yyyymmdd/...), so the oldest are found by
/// listing the few day folders, never by walking every file; files an earlier version left loose in
/// a root are the oldest of all and go first, oldest by time first. Today's folder is never
/// emptied: a picture that was just taken is still being shown or uploaded.
class PictureCleaner {
public:
    using Report = std::function<void(const std::string& line)>;

    /// roots: the picture folders; spaceFolder: where free space is measured (the program folder,
    /// which holds them). today gives the current local day as pictureDayName does.
    PictureCleaner(
        std::vector<std::filesystem::path> roots, std::filesystem::path spaceFolder,
        PictureCleanupRules rules, FreeSpaceSource& space,
        std::function<std::string()> today = [] { return pictureDayName(std::chrono::system_clock::now()); });
    /// stop().
    ~PictureCleaner();
    PictureCleaner(const PictureCleaner&) = delete;
    PictureCleaner& operator=(const PictureCleaner&) = delete;

    /// Runs a pass at once and then every interval on a thread of its own at the lowest CPU and
    /// disk priority. report receives a line for each pass that removed something or could not
    /// get back above the floor; it is called on that thread.
    void start(std::chrono::milliseconds interval, Report report);
    /// Ends the thread; a pass under way stops after the file it is removing.
    void stop();

    /// One pass on the calling thread (the background thread uses it; tests and benchmarks too).
    CleanupPass runOnce();

private:
    bool stopping() const;
    /// A short pause after every few removals, cut short by stop(), so the removals never crowd a
    /// passage's commit out of the disk.
    void breathe(std::uint64_t removed);
    bool shortOfSpace();
    /// Removes the loose files of the roots, oldest first, until done() holds; true when none is left.
    bool removeLooseFiles(const std::function<bool(std::filesystem::file_time_type)>& eligible,
                          const std::function<bool()>& done, CleanupPass& pass);
    /// Removes the files of one day folder until done() holds; true when the folder is gone.
    bool removeDay(const std::filesystem::path& folder, const std::function<bool()>& done, CleanupPass& pass);

    std::vector<std::filesystem::path> m_roots;
    std::filesystem::path m_spaceFolder;
    PictureCleanupRules m_rules;
    FreeSpaceSource& m_space;
    std::function<std::string()> m_today;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace corvel
