// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

namespace corvel::cloudsim::test {

// Supplies the two car parks that the simulator tests work on and the plumbing to start, call and
// stop the simulator. The expected fees, times and counts in the tests are worked out from these
// values: 65 minutes at 5 yuan an hour give 10, and 125 minutes give 15. Stays are given as
// minutes ago, so their length does not depend on the date of the run.
nlohmann::json testSeed() {
    return nlohmann::json::parse(R"({
      "parkinglots": [
        {
          "id": "10086", "name": "测试停车场", "clientmode": 2, "closegate": "0",
          "totalSpaces": 50, "remainSpaces": 10,
          "tariff": {"freeMinutes": 15, "pricePerHour": 5, "dailyCap": 40, "ownerTempDiscountPercent": 50},
          "accounts": [
            {"account": "demo", "password": "123456", "token": "tok-demo"},
            {"account": "值班员", "passwordMd5": "e14fcd72fc01736928c70c08a0328de5"}
          ],
          "lanes": [
            {"laneId": "1", "laneName": "东入口", "ip": "127.0.0.11", "sn": "sn-in-1", "action": 0,
             "device_model": "zsc3", "hkpasswd": "", "control_model": "fko"},
            {"laneId": "2", "laneName": "东出口", "ip": "127.0.0.12", "sn": "sn-out-1", "action": 1,
             "device_model": "hk", "hkpasswd": "abc12345", "control_model": "fk"}
          ],
          "monthCards": [
            {"plates": ["京A12345"], "user_name": "张三", "address": "1栋101", "contact_phone": "13800000000",
             "car_pay_type": 1, "expire": "2099-12-31", "spaces": 1},
            {"plates": ["京F00001"], "user_name": "李四", "car_pay_type": 4, "expire": "2099-12-31"},
            {"plates": ["京V00001"], "user_name": "王五", "car_pay_type": 6, "expire": "2099-12-31"},
            {"plates": ["京E00001"], "user_name": "赵六", "car_pay_type": 1, "expire": "2001-01-01"}
          ],
          "stays": [
            {"plate": "京B65432", "laneSn": "sn-in-1", "minutesAgo": 65},
            {"plate": "京V00001", "laneSn": "sn-in-1", "minutesAgo": 125}
          ]
        },
        {
          "id": "20000", "name": "另一停车场",
          "accounts": [{"account": "other", "password": "654321", "token": "tok-other"}],
          "lanes": [{"laneId": "9", "laneName": "入口", "ip": "127.0.0.21", "sn": "sn-other", "action": 0,
                     "device_model": "qy", "control_model": ""}]
        }
      ]
    })");
}

// Seeds before starting, so the first request already finds the car parks, and asks for the port
// after the start. A failed assertion here makes the test framework skip the test body but still
// call TearDown.
void SimFixture::SetUp() {
    sim = std::make_unique<CloudSim>();
    auto error = sim->seed(testSeed());
    ASSERT_FALSE(error) << *error;
    ASSERT_TRUE(sim->start());
    client = std::make_unique<httplib::Client>("127.0.0.1", sim->port());
    // Makes a hanging reply fail after 10 seconds instead of blocking the run.
    client->set_read_timeout(10, 0);
}

void SimFixture::TearDown() {
    // The client goes before the server it talks to is stopped.
    client.reset();
    if (sim) {
        sim->stop();
    }
}

HttpReply SimFixture::post(const std::string& path, const std::string& body) {
    auto result = client->Post(path.c_str(), body, "text/html");
    if (!result) {
        // Status 0 with an empty body marks a failed connection, and parsing that body gives a
        // discarded value instead of an exception.
        return {};
    }
    return {result->status, result->body};
}

HttpReply SimFixture::get(const std::string& path) {
    auto result = client->Get(path.c_str());
    if (!result) {
        return {};
    }
    return {result->status, result->body};
}

// Takes extra by value and changes the copy. The two fixed members are set last, so they replace
// members of the same name in extra.
std::string SimFixture::lotBody(nlohmann::json extra, const std::string& token) {
    extra["parkinglotId"] = kLot;
    extra["token"] = token;
    return extra.dump();
}

} // namespace corvel::cloudsim::test
