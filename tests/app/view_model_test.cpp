// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view_model.h"

#include <gtest/gtest.h>

#include <string>

namespace corvel {
namespace {

// Checks that several publishes fold into one wake-up, and that a reader taking the state gets
// what was last published, without the edits made since.
struct LaneView {
    std::string pubplate;
    int fee = 0;
};

TEST(ViewModel, FoldsPublishesUntilTheScreenTakesTheNewest) {
    ViewModel<LaneView> vm;
    int wakeUps = 0;
    vm.setListener([&] { ++wakeUps; });
    EXPECT_FALSE(vm.take()) << "nothing published yet";

    vm.edit().pubplate = "京A12345";
    vm.publish();
    vm.edit().fee = 5;
    vm.publish();
    vm.edit().pubplate = "京B00001";
    EXPECT_EQ(wakeUps, 1) << "one wake-up for several publishes";

    auto shown = vm.take();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pubplate, "京A12345") << "unpublished edits stay with the engine";
    EXPECT_EQ(shown->fee, 5);
    EXPECT_FALSE(vm.take());

    // Publishes the plate edited before take(); the earlier state is already taken, so the
    // listener wakes again.
    vm.publish();
    EXPECT_EQ(wakeUps, 2);
    EXPECT_EQ(vm.snapshot().pubplate, "京B00001");
}

} // namespace
} // namespace corvel
