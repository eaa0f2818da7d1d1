// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/login_texts.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvel::test {
namespace {

/// The probe started as its own process with a working folder and a program folder of its own.
class Probe {
public:
    // The child gets the two pipes as its standard input and output, and the parent keeps the
    // opposite ends. Each side closes the ends it does not use: if the parent kept out[1],
    // readUntil would never see the end of the output. When a pipe cannot be made, no process is
    // started and the members keep -1 and null.
    Probe(const std::filesystem::path& programFolder, const std::filesystem::path& workingFolder,
          const std::filesystem::path& lockDir) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        // Made before the fork: the child only calls what is safe between fork and exec.
        const std::string probe = loginProbe().string();
        // The child ends with 120 if it cannot change folder and 121 if the probe cannot be
        // started, which keeps both apart from the probe's own codes 0 and 3.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            if (::chdir(workingFolder.c_str()) != 0) {
                ::_exit(120);
            }
            ::setenv("CORVEL_HOME", programFolder.c_str(), 1);
            ::setenv("CORVEL_LOCK_DIR", lockDir.c_str(), 1);
            ::execl(probe.c_str(), probe.c_str(), static_cast<char*>(nullptr));
            ::_exit(121);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        // The stream takes over the descriptor, so the fclose in the destructor closes both.
        m_out = ::fdopen(out[0], "r");
    }
    // The input is closed first: a probe still waiting for a line then reads end of file and can
    // finish, where wait() would otherwise block on it.
    ~Probe() {
        if (m_in >= 0) {
            ::close(m_in);
        }
        if (m_out) {
            std::fclose(m_out);
        }
        if (m_pid > 0) {
            wait();
        }
    }

    /// Output lines up to and including one equal to `last` (or to the end of the output).
    std::string readUntil(const std::string& last) {
        std::string text;
        char buffer[4096];
        while (m_out && std::fgets(buffer, sizeof buffer, m_out)) {
            std::string line(buffer);
            text += line;
            // fgets keeps the newline, so it is part of the comparison.
            if (line == last + "\n") {
                break;
            }
        }
        return text;
    }
    void send(const std::string& line) {
        if (::write(m_in, line.data(), line.size()) < 0) {
            ADD_FAILURE() << "cannot write to the probe";
        }
    }
    // Gives the exit code, or -1 for a process ended by a signal. Resetting m_pid keeps the
    // destructor from waiting a second time.
    int wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
};

TEST(StartUpProcesses, ASecondCopyIsRefusedWhileTheFirstRunsOnAndFoldersStaySplit) {
    TempDir dir;
    const auto home = dir / "home";
    const auto elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(home);
    writeFile(elsewhere / "temp/config.ini", "allownetwork=1\r\n");

    Probe first(home, elsewhere, dir / "locks");
    // Once "ready" is read, the first copy has finished its own check, so the second one is sure
    // to meet it.
    const std::string firstOut = first.readUntil("ready");
    EXPECT_NE(firstOut.find("program=" + home.string() + "\n"), std::string::npos) << firstOut;
    EXPECT_NE(firstOut.find("current=" + elsewhere.string() + "\n"), std::string::npos) << firstOut;
    EXPECT_NE(firstOut.find("checkbox-visible=1"), std::string::npos) << "flags come from the current folder";
    EXPECT_TRUE(std::filesystem::exists(home / "vela.db"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "vela.db"));

    {
        Probe second(home, elsewhere, dir / "locks");
        // The probe prints no empty line, so this reads until the second copy has closed its
        // output.
        const std::string secondOut = second.readUntil("");
        EXPECT_NE(secondOut.find(std::string("ask: ") + login_texts::kAlreadyRunningCaption + "|" +
                                 login_texts::kAlreadyRunningText),
                  std::string::npos)
            << secondOut;
        EXPECT_EQ(second.wait(), 3);
    }

    first.send("still there?\n");
    EXPECT_NE(first.readUntil("alive").find("alive"), std::string::npos);
    EXPECT_EQ(first.wait(), 0);

    // With the first copy gone, a new one starts normally.
    Probe third(home, elsewhere, dir / "locks");
    EXPECT_NE(third.readUntil("ready").find("ready"), std::string::npos);
    third.send("\n");
    EXPECT_EQ(third.wait(), 0);
}

} // namespace
} // namespace corvel::test
