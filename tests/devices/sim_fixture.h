// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/sim/sim_network.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace corvel::test {

/// The folder of the test executable, where the simulated libraries are built.
std::filesystem::path libraryFolder();

/// The site every binding test runs on: cameras on loopback addresses only.
std::string siteJson();

class SimSite : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camsim::simNetwork().loadSiteText(siteJson())); }
    void TearDown() override { camsim::simNetwork().loadSiteText("{}"); }
};

} // namespace corvel::test
