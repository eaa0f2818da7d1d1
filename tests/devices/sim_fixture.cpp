// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_fixture.h"

#include "devices/entry_point.h"
#include "support/build_paths.h"

#include <QGuiApplication>

namespace corvel::test {

// Supplies what the simulated-camera tests share: the library folder, the site text and the main
// function that runs them. SimSite loads the site text before a test and replaces it with an empty
// site afterwards.
std::filesystem::path libraryFolder() {
    return camsimFolder();
}

std::string siteJson() {
    // Tests repeat these addresses, serials, passwords and keys as literals, so change both
    // together. The device search also expects exactly one "qy" camera.
    return R"({
  "cameras": [
    {"ip": "127.0.0.21", "family": "zs", "name": "entry", "serial": "VZ0001A", "mac": "02:00:00:00:00:21",
     "boardType": 12378, "password": "qorvt", "encrypted": 0, "key": "975318642"},
    {"ip": "127.0.0.22", "family": "zs", "name": "exit", "serial": "VZ0002B", "mac": "02:00:00:00:00:22",
     "boardType": 99999, "password": "lane22pw", "encrypted": 1, "key": "Pq1Hc9In9Tg3Um6C"},
    {"ip": "127.0.0.23", "family": "zs", "serial": "VZ0003C", "reachable": false},
    {"ip": "127.0.0.31", "family": "qy", "serial": "QY0001", "mac": "02:00:00:00:00:31", "encrypted": 1,
     "key": "Pq1Hc9In9Tg3Um6C", "password": "482915"},
    {"ip": "127.0.0.41", "family": "hk", "serial": "HK0001", "password": "hk12345"},
    {"ip": "127.0.0.51", "family": "hx", "serial": "HX0001"},
    {"ip": "127.0.0.61", "family": "xlt", "serial": "XLT0001"}
  ]
})";
}

} // namespace corvel::test

int main(int argc, char** argv) {
    // Scene pictures draw their plate text with the application's fonts.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The application object is local to main and so outlives the tests.
    return RUN_ALL_TESTS();
}
