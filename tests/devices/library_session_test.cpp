// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/camera_libraries.h"
#include "devices/library_session.h"
#include "sim_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace corvel {
namespace {

/// A library whose two steps count themselves and notice when they overlap.
struct CountingLibrary {
    // The number of threads now inside a step; anyone entering must find it at 0.
    std::atomic<int> inside{0};
    // Counts every broken rule and not just overlaps in time: a second initialisation, a clean-up
    // without one, or a user finding the library uninitialised.
    std::atomic<int> overlaps{0};
    std::atomic<int> initialisations{0};
    std::atomic<int> cleanUps{0};
    std::atomic<bool> initialised{false};
    // While set, the initialisation step reports failure and changes nothing.
    std::atomic<bool> refuse{false};

    // fetch_add returns the value before the addition, so only the first thread in sees 0. A
    // second one arriving before the decrement counts as an overlap.
    void step(const std::function<void()>& body) {
        if (inside.fetch_add(1) != 0) {
            ++overlaps;
        }
        body();
        --inside;
    }
    // Both steps capture this object, so it must outlive the session and stay where it is; the
    // tests declare it first.
    LibrarySession session() {
        return LibrarySession(
            [this] {
                // step() returns nothing, so the outcome is carried out of the body through this
                // variable.
                bool ok = false;
                step([&] {
                    ok = !refuse;
                    if (ok) {
                        // initialised twice without a clean-up between counts as an overlap too
                        overlaps += initialised.exchange(true) ? 1 : 0;
                        ++initialisations;
                    }
                });
                return ok;
            },
            [this] {
                step([&] {
                    // exchange returns the old state; finding false means cleaning up a library
                    // that was not initialised.
                    overlaps += initialised.exchange(false) ? 0 : 1;
                    ++cleanUps;
                });
            });
    }
};

// The user count goes 2, then 1 when the tool leaves, and the clean-up runs only when it reaches
// 0.
TEST(LibrarySession, OnlyTheLastUserLeavingCleansUp) {
    CountingLibrary library;
    LibrarySession session = library.session();
    LibrarySession::Handle tool = session.acquire();
    LibrarySession::Handle console = session.acquire();
    EXPECT_EQ(library.initialisations, 1);
    EXPECT_EQ(session.users(), 2);

    tool.reset();
    EXPECT_EQ(library.cleanUps, 0);
    EXPECT_TRUE(session.initialised());

    // Moving a handle passes its use on: the count stays at 1, and the emptied handle gives
    // nothing back a second time.
    LibrarySession::Handle moved = std::move(console);
    EXPECT_EQ(session.users(), 1);
    moved.reset();
    EXPECT_EQ(library.cleanUps, 1);
    EXPECT_FALSE(session.initialised());

    // A later user initialises it again.
    LibrarySession::Handle again = session.acquire();
    EXPECT_EQ(library.initialisations, 2);
}

// A refused acquire still yields a handle, and the next acquire tries again. The clean-up is tied
// to a successful initialisation, not to the number of handles.
TEST(LibrarySession, AFailedInitialisationIsRetriedAndNeverCleanedUp) {
    CountingLibrary library;
    LibrarySession session = library.session();
    library.refuse = true;
    LibrarySession::Handle first = session.acquire();
    EXPECT_FALSE(session.initialised());
    library.refuse = false;
    LibrarySession::Handle second = session.acquire();
    EXPECT_TRUE(session.initialised());
    // This handle was taken while the library refused, but it leaves like any other user. The
    // second one still holds the library, so the clean-up waits for it.
    first.reset();
    second.reset();
    EXPECT_EQ(library.initialisations, 1);
    EXPECT_EQ(library.cleanUps, 1);

    library.refuse = true;
    // The only user of a refused initialisation leaves, and the count stays at the 1 from before.
    session.acquire().reset();
    EXPECT_EQ(library.cleanUps, 1);
}

TEST(LibrarySession, ALibraryWithoutCleanUpIsInitialisedOnce) {
    int initialisations = 0;
    // The step counts itself and always succeeds. With an empty clean-up the session remains
    // initialised after its last user, so the second acquire has nothing to do.
    LibrarySession session([&] { return ++initialisations > 0; }, {});
    session.acquire().reset();
    session.acquire().reset();
    EXPECT_EQ(initialisations, 1);
    EXPECT_TRUE(session.initialised());
}

// Six threads take and drop a handle 500 times each, so the user count keeps falling to 0 and
// rising again while others are arriving.
TEST(LibrarySession, UsersComingAndGoingOnManyThreadsKeepTheStepsInTurn) {
    CountingLibrary library;
    LibrarySession session = library.session();
    std::atomic<bool> go{false};
    std::vector<std::thread> users;
    for (int t = 0; t < 6; ++t) {
        users.emplace_back([&] {
            // Holds the threads back until all are created; otherwise the first could finish
            // before the last one starts.
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 500; ++i) {
                LibrarySession::Handle handle = session.acquire();
                // Holding a handle, the library is initialised whatever the others do.
                if (!library.initialised) {
                    ++library.overlaps;
                }
            }
        });
    }
    go = true;
    for (auto& user : users) {
        user.join();
    }
    EXPECT_EQ(library.overlaps, 0);
    EXPECT_EQ(session.users(), 0);
    EXPECT_FALSE(session.initialised());
    // How often the library starts depends on the thread timing, so only the balance can be
    // checked: every initialisation was matched by a clean-up.
    EXPECT_EQ(library.initialisations.load(), library.cleanUps.load());
}

class SimulatedLibrarySessions : public test::SimSite {};

// The call counters live in the simulated network and may already hold earlier calls, so each
// check is relative to the values read before acquiring.
TEST_F(SimulatedLibrarySessions, TheSimulatedLibraryIsCleanedUpOnlyWhenItsLastUserLeaves) {
    CameraLibraries libraries(test::libraryFolder());
    EXPECT_TRUE(libraries.simulated());
    struct Case {
        const char* library;
        LibrarySession& session;
    };
    const Case cases[] = {
        {"VzLPRSDK", libraries.vzSession()},
        {"NetSDK", libraries.netSession()},
        {"HCNetSDK", libraries.hikSession()},
        {"ice_ipcsdk", libraries.iceSession()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const camsim::LibraryCalls before = camsim::simNetwork().libraryCalls(c.library);
        LibrarySession::Handle first = c.session.acquire();
        // A second user adds no initialisation, which the count of just one more confirms.
        LibrarySession::Handle second = c.session.acquire();
        camsim::LibraryCalls now = camsim::simNetwork().libraryCalls(c.library);
        EXPECT_TRUE(now.initialised);
        EXPECT_EQ(now.initialisations, before.initialisations + 1);

        first.reset();
        now = camsim::simNetwork().libraryCalls(c.library);
        EXPECT_TRUE(now.initialised);
        EXPECT_EQ(now.cleanUps, before.cleanUps);

        second.reset();
        now = camsim::simNetwork().libraryCalls(c.library);
        EXPECT_FALSE(now.initialised);
        EXPECT_EQ(now.cleanUps, before.cleanUps + 1);
    }

    // ice_ipgsdk is only ever initialised, once.
    const camsim::LibraryCalls before = camsim::simNetwork().libraryCalls("ice_ipgsdk");
    // The handle is dropped at once, so the second acquire starts with no users and would
    // initialise again if the session had forgotten the first.
    libraries.ipgSession().acquire().reset();
    libraries.ipgSession().acquire().reset();
    const camsim::LibraryCalls after = camsim::simNetwork().libraryCalls("ice_ipgsdk");
    EXPECT_EQ(after.initialisations, before.initialisations + 1);
    EXPECT_EQ(after.cleanUps, before.cleanUps);
    EXPECT_TRUE(after.initialised);
}

// The short-lived second user must not take the library away from the first, whose connected
// camera still answers with 0. Once the first leaves, the same query fails and no camera can be
// added.
TEST_F(SimulatedLibrarySessions, AUserKeepsNetSdkWorkingAfterAnotherLeaves) {
    CameraLibraries libraries(test::libraryFolder());
    NetSdkLibrary& net = libraries.net();
    LibrarySession::Handle console = libraries.netSession().acquire();
    const int id = net.Net_AddCamera("127.0.0.31");
    ASSERT_EQ(net.Net_ConnCamera(id, 30000, 5), 0);

    libraries.netSession().acquire().reset(); // a tool window opens and closes

    std::array<unsigned char, kNetSysVersionSize> version{};
    EXPECT_EQ(net.Net_QuerySysVersion(id, version.data()), 0);
    console.reset();
    EXPECT_NE(net.Net_QuerySysVersion(id, version.data()), 0);
    EXPECT_EQ(net.Net_AddCamera("127.0.0.31"), -1); // uninitialised
}

// Acquiring still returns handles when the files are missing, so callers must ask initialised() to
// learn whether the library works.
TEST(CameraLibraries, AFolderWithoutTheLibrariesIsNotSimulatedInitialisesNothingAndNamesThem) {
    test::TempDir empty;
    CameraLibraries libraries(empty.path());
    EXPECT_FALSE(libraries.simulated());
    LibrarySession::Handle vz = libraries.vzSession().acquire();
    LibrarySession::Handle net = libraries.netSession().acquire();
    LibrarySession::Handle ipg = libraries.ipgSession().acquire();
    EXPECT_FALSE(libraries.vzSession().initialised());
    EXPECT_FALSE(libraries.netSession().initialised());
    EXPECT_FALSE(libraries.ipgSession().initialised());
    // rfind at position 0 demands that the message begins with the library's file name.
    EXPECT_EQ(libraries.vz().problem().rfind(libraryFileName("VzLPRSDK") + " library not available", 0), 0u)
        << libraries.vz().problem();
    EXPECT_EQ(libraries.net().problem().rfind(libraryFileName("NetSDK") + " library not available", 0), 0u)
        << libraries.net().problem();
}

} // namespace
} // namespace corvel
