// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/cloud_sim.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace corvel::cloudsim::test {

inline constexpr const char* kLot = "10086";
inline constexpr const char* kToken = "tok-demo";       // seeded token of account "demo"
inline constexpr const char* kOtherToken = "tok-other"; // seeded token of car park "20000"
inline constexpr const char* kEntrySn = "sn-in-1";
inline constexpr const char* kExitSn = "sn-out-1";
inline constexpr const char* kMonthlyPlate = "京A12345";

/// Two small car parks: "10086" (account demo/123456, one entry and one exit lane, a tariff of
/// 5 yuan an hour after 15 free minutes, monthly, free and visitor cards) and "20000".
nlohmann::json testSeed();

struct HttpReply {
    int status = 0; ///< 0 when the request failed
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

/// A started simulator on loopback and a plain HTTP client for it.
class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HttpReply post(const std::string& path, const std::string& body);
    HttpReply get(const std::string& path);
    /// A lot request body {"parkinglotId","token"} plus the given members.
    static std::string lotBody(nlohmann::json extra = nlohmann::json::object(),
                               const std::string& token = kToken);

    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<httplib::Client> client;
};

} // namespace corvel::cloudsim::test
