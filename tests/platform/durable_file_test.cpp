// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/durable_file.h"
#include "support/temp_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvel::test {
namespace {

// Checks that a file replacement either puts exactly the given bytes in place or reports a problem
// and leaves the old content whole. Success is an empty optional, failure a message. After each
// attempt the tests read the file back or list its folder, where a leftover side file would show.
// The listing is sorted because directory iteration has no fixed order.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DurableFile, ReplacesWithExactlyTheBytesGiven) {
    TempDir dir;
    const auto file = dir / "lane.list";
    using namespace std::string_literals;
    // The s suffix keeps what follows the NUL, which a plain C string would drop. The mixed line
    // ends would reveal any text-mode translation.
    const std::string bytes = "a\r\nb\nc\rd\0e 车道"s + std::string(100000, 'x');
    // The empty string stands for no file beforehand, the other for an old file to be overwritten.
    for (const auto& before : {std::string(), std::string("old\r\n")}) {
        std::filesystem::remove(file);
        if (!before.empty()) {
            writeFile(file, before);
        }
        EXPECT_EQ(replaceFileDurably(file, bytes), std::nullopt);
        EXPECT_EQ(readFile(file), bytes);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"lane.list"}) << "no side file is left";
    }
    // Empty content must give an empty file, not remove it.
    EXPECT_EQ(replaceFileDurably(file, ""), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(readFile(file), "");
}

// Lets a file grow to only `limit` bytes while alive: a write past it fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
        // It has to be in place before the limit drops.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit small = m_old;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // limit again without privileges.
        small.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Lifts the limit before the signal gets its old handler back, so the signal cannot become
    // fatal while the limit is still small.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(DurableFile, AFailureLeavesTheOldFileWholeAndNoSideFile) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> arrange;
        std::function<std::optional<std::string>(const std::filesystem::path& file)> replace;
    };
    const std::string big(64 * 1024, 'n');
    const Case cases[] = {
        {"the disk fills up half-way", [](const std::filesystem::path&) {},
         [&big](const std::filesystem::path& file) {
             // 64 KiB against a limit of 4096 bytes fails part-way. The limit ends with this
             // function, before the test reads anything back.
             FileSizeLimit limit(4096);
             return replaceFileDurably(file, big);
         }},
        {"a folder is in the way of the rename",
         [](const std::filesystem::path& file) {
             // The target's name now belongs to a folder with a file in it, and a rename cannot
             // put a plain file over a folder.
             std::filesystem::remove(file);
             writeFile(file / "kept", "old\r\n");
         },
         [](const std::filesystem::path& file) { return replaceFileDurably(file, "new\r\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "tmp.cfg";
        writeFile(file, "old\r\n");
        c.arrange(file);
        // Listed after arrange, so the comparison shows only what the replacement itself changed.
        const auto namesBefore = namesIn(dir.path());

        const auto problem = c.replace(file);
        ASSERT_NE(problem, std::nullopt);
        EXPECT_FALSE(problem->empty());
        EXPECT_EQ(readFile(std::filesystem::is_directory(file) ? file / "kept" : file), "old\r\n");
        EXPECT_EQ(namesIn(dir.path()), namesBefore);
    }
}

TEST(DurableFile, AMissingFolderIsAFailureThatCreatesNothing) {
    TempDir dir;
    const auto problem = replaceFileDurably(dir / "missing" / "debug.log", "line\r\n");
    ASSERT_NE(problem, std::nullopt);
    EXPECT_NE(problem->find("No such file"), std::string::npos) << *problem;
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace
} // namespace corvel::test
