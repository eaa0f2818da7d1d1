// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture_cleaner.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace corvel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPictureBytes = 100;
constexpr std::uint64_t kFloor = 1'000'000;

/// A disk of a fixed size whose used part is the files under the folder: removing a file frees
/// its bytes at once, as on a real disk, without filling one.
class SimulatedDisk final : public FreeSpaceSource {
public:
    SimulatedDisk(fs::path folder, std::uint64_t capacity)
        : m_folder(std::move(folder)), m_capacity(capacity) {}
    std::optional<std::uint64_t> freeBytes(const fs::path&) override {
        {
            std::lock_guard lock(m_mutex);
            m_askedFrom = std::this_thread::get_id();
        }
        if (m_unknown) {
            return std::nullopt;
        }
        std::uint64_t used = 0;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder)) {
            if (entry.is_regular_file()) {
                used += entry.file_size();
            }
        }
        return used >= m_capacity ? 0 : m_capacity - used;
    }
    void setUnknown() { m_unknown = true; }
    std::thread::id askedFrom() {
        std::lock_guard lock(m_mutex);
        return m_askedFrom;
    }

private:
    fs::path m_folder;
    std::uint64_t m_capacity;
    std::atomic<bool> m_unknown{false};
    std::mutex m_mutex;
    std::thread::id m_askedFrom;
};

class PictureCleanerTest : public ::testing::Test {
protected:
    void SetUp() override {
        roots = {dir / "Result", dir / "Picture", dir / "pic"};
        // Seventeen days in each folder, three pictures a day; today is the 17th.
        for (const fs::path& root : roots) {
            for (int day = 1; day <= 17; ++day) {
                const std::string name = "202612" + std::string(day < 10 ? "0" : "") + std::to_string(day);
                for (const char* file : {"a.jpg", "b.jpg", "c.bmp"}) {
                    test::writeFile(root / name / file, std::string(kPictureBytes, 'p'));
                }
            }
        }
        // Left loose in a root by an earlier version, older than every day folder.
        loose("Picture/old-2.jpg", 400);
        loose("Picture/old-1.jpg", 500);
        // Not a picture: never removed, and it keeps its folder.
        test::writeFile(dir / "Result" / "20261201" / "notes.txt", "x");
    }

    void loose(const std::string& name, int daysAgo) {
        test::writeFile(dir / name, std::string(kPictureBytes, 'p'));
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::days(daysAgo));
    }

    std::uint64_t usedBytes() {
        std::uint64_t used = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            used += entry.is_regular_file() ? entry.file_size() : 0;
        }
        return used;
    }

    /// Files under the folder, relative, sorted.
    std::set<std::string> files() {
        std::set<std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) {
                all.insert(fs::relative(entry.path(), dir.path()).generic_string());
            }
        }
        return all;
    }

    PictureCleaner cleaner(FreeSpaceSource& disk, int keepDays = 0, std::string today = "20261217") {
        return PictureCleaner(roots, dir.path(), PictureCleanupRules{kFloor, keepDays}, disk,
                              [today] { return today; });
    }

    test::TempDir dir;
    std::vector<fs::path> roots;
};

TEST_F(PictureCleanerTest, UnderTheFloorTheOldestPicturesGoUntilItIsMetAgain) {
    const auto before = files();
    // Thirteen pictures too many: the two loose ones, the nine of the 1st, two of the 2nd.
    SimulatedDisk disk(dir.path(), kFloor + usedBytes() - 13 * kPictureBytes);
    PictureCleaner c = cleaner(disk);
    const CleanupPass pass = c.runOnce();

    EXPECT_EQ(pass.removed, 13U);
    EXPECT_TRUE(pass.aboveFloor);
    const auto after = files();
    std::set<std::string> removed;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::inserter(removed, removed.end()));
    EXPECT_EQ(removed, (std::set<std::string>{
                           "Picture/old-1.jpg",
                           "Picture/old-2.jpg",
                           "Result/20261201/a.jpg",
                           "Result/20261201/b.jpg",
                           "Result/20261201/c.bmp",
                           "Picture/20261201/a.jpg",
                           "Picture/20261201/b.jpg",
                           "Picture/20261201/c.bmp",
                           "pic/20261201/a.jpg",
                           "pic/20261201/b.jpg",
                           "pic/20261201/c.bmp",
                           "Result/20261202/a.jpg",
                           "Result/20261202/b.jpg",
                       }));
    EXPECT_TRUE(fs::exists(dir / "Result" / "20261201" / "notes.txt"));
    EXPECT_FALSE(fs::exists(dir / "Picture" / "20261201"));
    // The 1st stays in Result for its note.
    EXPECT_EQ(pass.oldestKept, "20261201");

    // Back above the floor: the next pass removes nothing.
    EXPECT_EQ(c.runOnce().removed, 0U);
}

TEST_F(PictureCleanerTest, TodaysPicturesStayEvenWhenTheFloorCannotBeMet) {
    SimulatedDisk disk(dir.path(), kFloor / 2);
    PictureCleaner c = cleaner(disk);
    const CleanupPass pass = c.runOnce();
    EXPECT_FALSE(pass.aboveFloor);
    std::set<std::string> expected{"Result/20261201/notes.txt"};
    for (const char* root : {"Result", "Picture", "pic"}) {
        for (const char* file : {"a.jpg", "b.jpg", "c.bmp"}) {
            expected.insert(std::string(root) + "/20261217/" + file);
        }
    }
    EXPECT_EQ(files(), expected);
}

TEST_F(PictureCleanerTest, DaysToKeepRemoveOlderDaysWhateverTheRoom) {
    const struct {
        const char* name;
        int keepDays;
        std::string today;
        std::string lastGone;  ///< the newest day removed ("" none)
        std::string firstKept; ///< the oldest day kept
        std::uint64_t removed;
        bool looseGone; ///< the loose pictures, 400 and 500 days old
    } cases[] = {
        // 17 - 5: the 12th is the oldest day kept.
        {"five days", 5, "20261217", "20261211", "20261212", 11 * 9 + 2, true},
        {"nothing old enough", 1000, "20261217", "", "20261201", 0, false},
        // Across a year's end: one day before 1 January is 31 December.
        {"year end", 1, "20270101", "20261217", "20261231", 17 * 9 + 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        SetUp();
        for (const fs::path& root : roots) {
            test::writeFile(root / "20261231" / "z.jpg", std::string(kPictureBytes, 'p'));
        }
        SimulatedDisk disk(dir.path(), usedBytes() + 100 * kFloor); // plenty of room
        PictureCleaner cleanerOf = cleaner(disk, c.keepDays, c.today);
        EXPECT_EQ(cleanerOf.runOnce().removed, c.removed);
        EXPECT_TRUE(
            fs::exists(dir / "Picture" / c.firstKept / (c.firstKept == "20261231" ? "z.jpg" : "a.jpg")));
        if (!c.lastGone.empty()) {
            EXPECT_FALSE(fs::exists(dir / "Picture" / c.lastGone));
            EXPECT_FALSE(fs::exists(dir / "Result" / "20261201" / "a.jpg"));
        }
        // The note is no picture: it stays, and keeps its folder.
        EXPECT_TRUE(fs::exists(dir / "Result" / "20261201" / "notes.txt"));
        EXPECT_EQ(fs::exists(dir / "Picture" / "old-1.jpg"), !c.looseGone);
    }
}

TEST_F(PictureCleanerTest, NothingGoesWhileTheFreeSpaceCannotBeTold) {
    const auto before = files();
    SimulatedDisk disk(dir.path(), 0);
    disk.setUnknown();
    PictureCleaner c = cleaner(disk);
    EXPECT_EQ(c.runOnce().removed, 0U);
    EXPECT_EQ(files(), before);
}

TEST_F(PictureCleanerTest, RemovesInTheBackgroundAndStopsWhenAsked) {
    SimulatedDisk disk(dir.path(), kFloor + usedBytes() - 4 * kPictureBytes);
    PictureCleaner c = cleaner(disk);
    std::mutex mutex;
    std::vector<std::string> lines;
    c.start(std::chrono::hours(1), [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !lines.empty();
    }));
    c.stop();
    EXPECT_NE(disk.askedFrom(), std::this_thread::get_id());
    EXPECT_FALSE(fs::exists(dir / "Picture" / "old-1.jpg"));
    EXPECT_FALSE(fs::exists(dir / "Result" / "20261201" / "b.jpg"));
    EXPECT_TRUE(fs::exists(dir / "Result" / "20261201" / "c.bmp"));
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("删除 4 张"), std::string::npos) << lines[0];
}

TEST(PictureDayFolder, NamesTheLocalDayAndMakesOnlyWhatItMay) {
    test::TempDir dir;
    const auto time = std::chrono::system_clock::now();
    const std::string day = pictureDayName(time);
    ASSERT_EQ(day.size(), 8U);

    EXPECT_EQ(pictureDayFolder(dir / "Result", time, true), dir / "Result" / day);
    EXPECT_TRUE(fs::is_directory(dir / "Result" / day));
    // A root that must already be there is not made, and its day folder neither.
    EXPECT_EQ(pictureDayFolder(dir / "Picture", time, false), dir / "Picture" / day);
    EXPECT_FALSE(fs::exists(dir / "Picture"));
    fs::create_directory(dir / "Picture");
    pictureDayFolder(dir / "Picture", time, false);
    EXPECT_TRUE(fs::is_directory(dir / "Picture" / day));
}

} // namespace
} // namespace corvel
