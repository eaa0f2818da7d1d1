// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/flag_file.h"
#include "app/single_instance.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace corvel {
namespace {

TEST(FlagFile, AFlagIsAnySubstringOfTheWholeText) {
    test::TempDir dir;
    std::vector<std::string> log;
    FlagFile flags(dir.path(), [&](const std::string& line) { log.push_back(line); });

    // The flags are looked up in temp/config.ini under the given folder, which does not exist yet.
    EXPECT_FALSE(flags.has("allowmore=1"));
    EXPECT_EQ(log.size(), 1u) << "a missing file counts as empty and says so once";

    test::writeFile(dir / "temp/config.ini", "[main]\r\n; allowmore=1 was for the test bench\r\n"
                                             "xmenu=1y\r\nAllowNetwork=1\r\n");
    struct Case {
        const char* key;
        bool set;
    };
    // The first key matches inside a comment line, so commenting a flag out does not clear it. The
    // second matches within "xmenu=1y". The third fails on upper and lower case alone.
    for (const Case& c : {Case{"allowmore=1", true}, Case{"menu=1", true}, Case{"allownetwork=1", false},
                          Case{"sys_button=1", false}}) {
        EXPECT_EQ(flags.has(c.key), c.set) << c.key;
    }
    // Read afresh each time: an edit shows at the next look-up.
    test::writeFile(dir / "temp/config.ini", "showpaidback=0");
    EXPECT_FALSE(flags.has("allowmore=1"));
    EXPECT_TRUE(flags.has("showpaidback=0"));
}

TEST(SingleInstance, ASecondProcessIsRefusedWhileTheFirstRuns) {
    test::TempDir dir;
    SingleInstance first(dir.path());
    ASSERT_FALSE(first.IsAlreadyRunning());
    EXPECT_FALSE(first.IsAlreadyRunning()) << "asking again does not give the name away";

    auto secondCopy = [&] {
        // The child leaves through _exit, which skips destructors and exit handlers; a normal exit
        // could run the clean-up inherited from the parent, whose folder is still in use.
        pid_t pid = ::fork();
        if (pid == 0) {
            SingleInstance second(dir.path());
            ::_exit(second.IsAlreadyRunning() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal gives -1, which matches neither expected answer.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(secondCopy(), 1);
    EXPECT_FALSE(first.IsAlreadyRunning()) << "the first copy is unaffected";

    // Assigning over the first object gives up its claim; the new one has not asked yet, so the
    // child can succeed.
    first = SingleInstance(dir.path()); // the first copy ends
    EXPECT_EQ(secondCopy(), 0);
}

} // namespace
} // namespace corvel
