// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/debug_log.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

namespace corvel {
namespace {

// Runs the debug log on real files in a temporary folder and compares the bytes on disk with what
// rewriting the whole file would give. The reference is rewriteModel, applied once per write, so
// each state in between is checked as well as the last. Most tests pass a fixed clock to the log,
// which lets them spell out the stamps; tm counts years from 1900 and months from 0, so month 4
// prints as 05. The concurrent test uses the default clock and checks only the shape of the stamp.
std::tm fixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
}

// Twenty characters with the closing space, so the message starts at index 20 of a line.
constexpr const char* kStamp = "2024-05-06 07:08:09 ";

/// What loading the file as lines, adding one and writing every line back with CR LF gives.
std::string rewriteModel(const std::string& file, const std::string& message) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < file.size()) {
        std::size_t end = file.find_first_of("\r\n", i);
        // Text after the last line end still counts as a line, but a file that stops on a line end
        // adds no empty one.
        if (end == std::string::npos) {
            lines.push_back(file.substr(i));
            break;
        }
        lines.push_back(file.substr(i, end - i));
        // CR LF counts as one line end: in "x\r\ny" end is 1 and i moves to 3, while a lone CR or
        // LF moves on by one.
        i = end + ((file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n') ? 2 : 1);
    }
    // The message goes in whole, so "m1\nm2" keeps its bare LF in this result; only the next call
    // splits it in two.
    lines.push_back(kStamp + message);
    std::string out;
    for (const auto& line : lines) {
        out += line + "\r\n";
    }
    return out;
}

TEST(DebugLog, TwoWritesOnAMissingLogGiveExactlyTwoLines) {
    test::TempDir dir;
    DebugLog log(dir.path(), fixedTime);
    ASSERT_TRUE(log.write("first"));
    ASSERT_TRUE(log.write("second"));
    EXPECT_EQ(log.path(), dir.path() / "log" / "debug.log");
    EXPECT_EQ(test::readFile(log.path()), "2024-05-06 07:08:09 first\r\n2024-05-06 07:08:09 second\r\n");
}

TEST(DebugLog, GivesTheSameFileAsRewritingItWhole) {
    struct Case {
        const char* name;
        std::string existing; ///< file before the first write; "-" for none
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"no file", "-", {"a", "b"}},
        {"empty file", "", {"a", "b"}},
        {"CR LF ended", "x\r\n", {"a"}},
        {"last line without line end", "x\r\ny", {"a", "b"}},
        {"last line ended by LF", "x\r\ny\n", {"a"}},
        {"last line ended by a lone CR", "x\r", {"a"}},
        {"LF and lone CR inside", "x\ny\rz\r\n", {"a"}},
        {"empty lines kept", "\r\n\n\r\r\n", {"a"}},
        {"message with line ends", "-", {"m1\nm2", "m3\r", "m4\r\nm5", "last"}},
        {"Chinese message", "-", {"AError: 无法连接"}},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto path = dir.path() / "log" / "debug.log";
        // A missing and an empty file both start the model from nothing; they differ only in what
        // is on disk.
        std::string expected = c.existing == "-" ? "" : c.existing;
        if (c.existing != "-") {
            test::writeFile(path, c.existing);
        }
        DebugLog log(dir.path(), fixedTime);
        for (const auto& message : c.messages) {
            ASSERT_TRUE(log.write(message)) << c.name;
            expected = rewriteModel(expected, message);
            EXPECT_EQ(test::readFile(path), expected) << c.name << " after " << message;
        }
    }
}

TEST(DebugLog, NoticesAFileChangedBehindItsBack) {
    test::TempDir dir;
    DebugLog log(dir.path(), fixedTime);
    ASSERT_TRUE(log.write("a"));
    // The same log object has already written, so it must look at the file again; the added text
    // has a bare LF and no line end.
    std::string file = test::readFile(log.path()) + "foreign\nline";
    test::writeFile(log.path(), file);
    ASSERT_TRUE(log.write("b"));
    EXPECT_EQ(test::readFile(log.path()),
              std::string(kStamp) + "a\r\nforeign\r\nline\r\n" + kStamp + "b\r\n");

    test::writeFile(log.path(), "");
    ASSERT_TRUE(log.write("c"));
    EXPECT_EQ(test::readFile(log.path()), std::string(kStamp) + "c\r\n");
}

TEST(DebugLog, RepairsOnlyTheLastLineWhateverItsLength) {
    // A bare LF that another program left in an earlier line shows which part was looked at.
    for (std::size_t tail : {1u, 4094u, 4095u, 4096u, 4097u, 9000u}) {
        test::TempDir dir;
        // Only the stretch after the last CR LF is repaired, so the LF between a and b has to
        // survive.
        const std::string earlier = "a\nb\r\n";
        const std::string last(tail, 'z');
        test::writeFile(dir / "log" / "debug.log", earlier + last + "\n");
        DebugLog log(dir.path(), fixedTime);
        ASSERT_TRUE(log.write("m"));
        EXPECT_EQ(test::readFile(log.path()), earlier + last + "\r\n" + kStamp + "m\r\n") << tail;
    }
}

TEST(DebugLog, ConcurrentWritesEachAddTheirLine) {
    test::TempDir dir;
    DebugLog log(dir.path());
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kPerThread; ++i) {
                log.write("thread " + std::to_string(t) + " line " + std::to_string(i) + "\nsecond half");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The line written last keeps its inner line end until the next write, as a rewrite would.
    log.write("end");
    std::istringstream file(test::readFile(log.path()));
    std::set<std::string> messages;
    int lines = 0;
    for (std::string line; std::getline(file, line);) {
        ++lines;
        // getline cuts at LF, so a line without CR here means a bare LF was left in the file.
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        // Second halves carry no stamp, and the closing "end" line is none of the threads'
        // messages.
        if (line == "second half" || line.ends_with(" end")) {
            continue;
        }
        ASSERT_GT(line.size(), 20u);
        EXPECT_EQ(line[4], '-');
        EXPECT_EQ(line[19], ' ');
        messages.insert(line.substr(20));
    }
    // 8 threads times 50 messages of two lines, plus the closing one: 801.
    EXPECT_EQ(lines, 2 * kThreads * kPerThread + 1);
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(DebugLog, ReportsALogThatCannotBeWritten) {
    test::TempDir dir;
    // A plain file takes the folder's name, so log/debug.log cannot be created beneath it.
    test::writeFile(dir / "log", "a file where the folder should be");
    DebugLog log(dir.path(), fixedTime);
    EXPECT_FALSE(log.write("lost"));
}

} // namespace
} // namespace corvel
