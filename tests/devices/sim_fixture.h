// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/sim/sim_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace corvel::test {

/// The folder the simulated libraries are built into.
std::filesystem::path libraryFolder();

/// The site every binding test runs on: cameras on loopback addresses only.
std::string siteJson();

/// Waits (without a time assertion) until done() holds or the bound passes, so a failing
/// callback shows as a failed expectation instead of a hung test.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));

class SimSite : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camsim::simNetwork().loadSiteText(siteJson())); }
    void TearDown() override { camsim::simNetwork().loadSiteText("{}"); }
};

} // namespace corvel::test
