// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture_cleaner.h"

#include "platform/thread_priority.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <queue>
#include <utility>

namespace corvel {
namespace {

namespace fs = std::filesystem;

/// Loose files taken per scan of the roots: bounds the memory whatever their number.
constexpr std::size_t kLooseBatch = 20000;

/// Removals between two short pauses. Unlinking as fast as the disk allows keeps the file system's
/// journal busy, and a passage's commit waits for that journal when it syncs; with a pause every
/// few dozen files the clean-up still removes some thousands of pictures a second, far more than a
/// day of traffic adds.
constexpr std::uint64_t kRemovalsPerBreath = 64;
// With 64 removals between pauses, the pauses alone cap the rate at 64 files per 5 ms, or 12,800 a
// second.
constexpr std::chrono::milliseconds kBreath{5};

// Checks the shape only, so "20241399" passes too. The fixed width is what lets the rest of the
// code compare day names as plain strings and get date order.
bool isDayName(const std::string& name) {
    return name.size() == 8 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The extension is lower-cased first, so "A.JPG" counts as well. Taking each character as unsigned
// char matters because tolower is undefined for negative values.
bool isPictureFile(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".bmp";
}

/// The day `days` days before the day named (yyyymmdd); the name itself when it is not a date.
std::string dayBefore(const std::string& day, int days) {
    using namespace std::chrono;
    // "20240301" splits into 2024, 03 and 01.
    const year_month_day date{year{std::stoi(day.substr(0, 4))},
                              month{static_cast<unsigned>(std::stoi(day.substr(4, 2)))},
                              std::chrono::day{static_cast<unsigned>(std::stoi(day.substr(6, 2)))}};
    // Catches digits that form no calendar day, such as "20240230".
    if (!date.ok()) {
        return day;
    }
    // Counting in sys_days carries over months and leap years: two days before "20240301" is
    // "20240228", because 2024 has a February 29.
    const year_month_day before{sys_days{date} - std::chrono::days{days}};
    char text[16];
    // The zero padding keeps the result at eight characters; without it the string comparison with
    // folder names would no longer follow the dates.
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(before.year()),
                  static_cast<unsigned>(before.month()), static_cast<unsigned>(before.day()));
    return text;
}

// Names the local day of a file's time through the same function that names the folders, so the
// result can be compared with a cutoff day directly.
std::string dayOf(fs::file_time_type time) {
    return pictureDayName(std::chrono::file_clock::to_sys(time));
}

/// The day folders of the roots, oldest first: day name -> its folders (one per root holding it).
std::map<std::string, std::vector<fs::path>> dayFolders(const std::vector<fs::path>& roots) {
    // The map sorts its keys, and for eight-digit names that is date order. runOnce() relies on it
    // when it stops at the first day that is too new and when it takes begin() as the oldest.
    std::map<std::string, std::vector<fs::path>> days;
    for (const fs::path& root : roots) {
        std::error_code ec;
        // A root that cannot be opened or read further sets ec, which ends the loop for that root
        // only; the others are still listed.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Kept apart from ec so that one entry whose type cannot be read is passed over
            // without ending the listing.
            std::error_code typeError;
            if (isDayName(name) && it->is_directory(typeError)) {
                days[name].push_back(it->path());
            }
        }
    }
    return days;
}

std::string gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1ULL << 30));
    return text;
}

} // namespace

std::string pictureDayName(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // localtime_r fills the caller's own struct, whereas localtime shares one between threads; the
    // clean-up thread calls this function too.
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

fs::path pictureDayFolder(const fs::path& root, std::chrono::system_clock::time_point time, bool createRoot) {
    const fs::path folder = root / pictureDayName(time);
    std::error_code ignored;
    if (createRoot) {
        fs::create_directories(folder, ignored);
    } else {
        // Makes one level only, so it fails when root is missing. The error is dropped and the
        // path is returned either way.
        fs::create_directory(folder, ignored);
    }
    return folder;
}

std::optional<std::uint64_t> DiskFreeSpace::freeBytes(const fs::path& folder) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return std::nullopt;
    }
    // f_bavail counts blocks of f_frsize bytes and leaves out those reserved for privileged users.
    // The cast comes first so the product is computed in 64 bits.
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

PictureCleaner::PictureCleaner(std::vector<fs::path> roots, fs::path spaceFolder, PictureCleanupRules rules,
                               FreeSpaceSource& space, std::function<std::string()> today)
    : m_roots(std::move(roots)), m_spaceFolder(std::move(spaceFolder)), m_rules(rules), m_space(space),
      m_today(std::move(today)) {}

PictureCleaner::~PictureCleaner() {
    stop();
}

void PictureCleaner::start(std::chrono::milliseconds interval, Report report) {
    // A second start() while the thread exists changes nothing. m_stop is never set back, so a
    // start() after stop() gives a thread that ends without a pass.
    if (m_thread.joinable()) {
        return;
    }
    // The thread uses this object's members, which stay valid because the destructor joins it
    // before they go.
    m_thread = std::thread([this, interval, report = std::move(report)] {
        lowerCurrentThreadPriority();
        while (!stopping()) {
            const CleanupPass pass = runOnce();
            if (report && pass.removed > 0) {
                report("图片清理: 删除 " + std::to_string(pass.removed) + " 张最旧的图片, 最早保留 " +
                       (pass.oldestKept.empty() ? std::string("无") : pass.oldestKept));
            }
            // A pass cut short by stop() may end under the floor with old pictures still there, so
            // nothing is reported then.
            if (report && !pass.aboveFloor && !stopping()) {
                report("图片清理: 可用空间仍低于下限 " + gigabytes(m_rules.floorBytes) + ", 只剩今天的图片");
            }
            std::unique_lock lock(m_mutex);
            // The interval counts from the end of a pass. The predicate is checked before sleeping
            // too, so a stop() that came earlier is not missed, and a spurious wake-up starts no
            // early pass.
            if (m_wake.wait_for(lock, interval, [this] { return m_stop; })) {
                break;
            }
        }
    });
}

void PictureCleaner::stop() {
    {
        // Setting the flag under the mutex keeps the notification from falling between a waiter's
        // check and its sleep. The lock must be released before join(), since the thread takes the
        // same mutex to finish.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Makes a repeated stop() harmless, as when the destructor follows an explicit call.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool PictureCleaner::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

// Takes the running total of the pass, so the pauses fall at 64, 128, 192 and so on across folders
// and loose files alike.
void PictureCleaner::breathe(std::uint64_t removed) {
    if (removed % kRemovalsPerBreath != 0) {
        return;
    }
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, kBreath, [this] { return m_stop; });
}

// Unknown free space counts as not short, so a failed measurement never leads to removals.
bool PictureCleaner::shortOfSpace() {
    const auto free = m_space.freeBytes(m_spaceFolder);
    return free && *free < m_rules.floorBytes;
}

CleanupPass PictureCleaner::runOnce() {
    CleanupPass pass;
    // Read once, so the boundary stays the same for a pass that runs over midnight.
    const std::string today = m_today();
    const auto never = [] { return false; };
    if (m_rules.keepDays > 0) {
        // With today "20240310" and 7 days to keep, the cutoff is "20240303": that day stays and
        // "20240302" goes.
        const std::string cutoff = dayBefore(today, m_rules.keepDays);
        for (const auto& [day, folders] : dayFolders(m_roots)) {
            // Days come in ascending order, so the first one to keep ends the loop. The test
            // against today protects today's folder whatever the cutoff is.
            if (day >= cutoff || day >= today) {
                break;
            }
            for (const fs::path& folder : folders) {
                removeDay(folder, never, pass);
            }
        }
        removeLooseFiles([&](fs::file_time_type time) { return dayOf(time) < cutoff; }, never, pass);
    }
    // Also true when stopping, so one predicate ends the removals for either reason. It measures
    // the disk anew before each file, which keeps the clean-up from going further than needed.
    const auto roomEnough = [this] { return stopping() || !shortOfSpace(); };
    if (!roomEnough()) {
        // Loose files come from before pictures had day folders: older than any of them.
        if (removeLooseFiles([](fs::file_time_type) { return true; }, roomEnough, pass)) {
            // Reached only when no loose file is left to take. The folders are listed again
            // because the age rule may have removed some.
            for (const auto& [day, folders] : dayFolders(m_roots)) {
                if (day >= today || roomEnough()) {
                    break;
                }
                for (const fs::path& folder : folders) {
                    if (!removeDay(folder, roomEnough, pass)) {
                        break;
                    }
                }
            }
        }
        // Measured afresh, because roomEnough() may have ended the loop for a stop rather than for
        // space.
        pass.aboveFloor = !shortOfSpace();
    }
    if (pass.removed > 0) {
        const auto left = dayFolders(m_roots);
        pass.oldestKept = left.empty() ? std::string() : left.begin()->first;
    }
    return pass;
}

// Works in rounds of scan and remove, so memory is bounded by one batch. With 50,000 eligible
// files that all can be removed, the rounds take 20,000, 20,000 and 10,000, and the last, not
// being full, ends the search.
bool PictureCleaner::removeLooseFiles(const std::function<bool(fs::file_time_type)>& eligible,
                                      const std::function<bool()>& done, CleanupPass& pass) {
    using Entry = std::pair<fs::file_time_type, fs::path>;
    while (!stopping()) {
        // The oldest kLooseBatch eligible files: a max-heap whose top is the newest kept so far.
        std::priority_queue<Entry> oldest;
        for (const fs::path& root : m_roots) {
            std::error_code ec;
            std::size_t seen = 0;
            for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
                // A folder of millions of loose files takes seconds to read; a closing program
                // does not wait for it.
                if (++seen % 4096 == 0 && stopping()) {
                    return false;
                }
                std::error_code entryError;
                if (!it->is_regular_file(entryError) || !isPictureFile(it->path())) {
                    continue;
                }
                const auto time = it->last_write_time(entryError);
                // A failed time query yields the smallest possible time, which would rank the file
                // as the oldest of all, so the error is tested before the time is used.
                if (entryError || !eligible(time)) {
                    continue;
                }
                oldest.emplace(time, it->path());
                if (oldest.size() > kLooseBatch) {
                    // Drops the newest of the files held, so the oldest remain whatever order the
                    // folders list them in.
                    oldest.pop();
                }
            }
        }
        // Must be read before the heap is emptied below. Exactly 20,000 files count as a full
        // batch and cost one more scan, which finds nothing.
        const bool lastBatch = oldest.size() < kLooseBatch;
        std::vector<Entry> batch;
        batch.reserve(oldest.size());
        for (; !oldest.empty(); oldest.pop()) {
            batch.push_back(oldest.top());
        }
        // The heap gave the newest first, so the batch is walked backwards to remove the oldest
        // first.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
            if (done()) {
                return false;
            }
            std::error_code ec;
            if (fs::remove(it->second, ec)) {
                breathe(++pass.removed);
            }
        }
        if (lastBatch) {
            return true;
        }
    }
    return false;
}

bool PictureCleaner::removeDay(const fs::path& folder, const std::function<bool()>& done, CleanupPass& pass) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Names are collected before anything is removed, since a directory iterator does not
        // promise what it shows of entries deleted during the walk.
        files.push_back(it->path());
    }
    // Within a day, by name: most cameras' names begin with the time.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        if (done()) {
            return false;
        }
        std::error_code removeError;
        if (isPictureFile(file) && fs::remove(file, removeError)) {
            breathe(++pass.removed);
        }
    }
    // Anything else left in the folder (not a picture) keeps it.
    std::error_code ignored;
    // remove() deletes a directory only when it is empty; remove_all() would take the other files
    // with it.
    fs::remove(folder, ignored);
    // A folder kept by other files still gives true, so the caller goes on to the next one.
    return !stopping();
}

} // namespace corvel
