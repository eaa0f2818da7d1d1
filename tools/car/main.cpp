// SPDX-License-Identifier: GPL-3.0-or-later
// corvel-car PLATE (--lane N | --ip ADDRESS) [--demo DIR]
// Makes a simulated camera of the running demo recognise a plate, as if a car drove up to it. The
// lane's direction (entry or exit) is the car park's: lane N is the N-th lane the cloud simulator
// lists, in the console's order. DIR is the demo folder (default: the current folder), where the
// demo wrote the simulators' ports.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

int readPort(const std::filesystem::path& file) {
    std::ifstream in(file);
    int port = 0;
    in >> port;
    return port;
}

int usage() {
    std::cerr << "usage: corvel-car PLATE (--lane N | --ip ADDRESS) [--demo DIR]\n";
    return 2;
}

std::optional<nlohmann::json> getJson(httplib::Client& client, const std::string& path) {
    auto result = client.Get(path);
    if (!result || result->status != 200) {
        return std::nullopt;
    }
    auto json = nlohmann::json::parse(result->body, nullptr, false);
    return json.is_discarded() ? std::nullopt : std::optional(json);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    std::string plate = argv[1];
    int lane = 0;
    std::string ip;
    std::filesystem::path demo = std::filesystem::current_path();
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--lane") {
            lane = std::atoi(argv[i + 1]);
        } else if (option == "--ip") {
            ip = argv[i + 1];
        } else if (option == "--demo") {
            demo = argv[i + 1];
        } else {
            return usage();
        }
    }
    if ((lane <= 0) == ip.empty()) {
        return usage();
    }
    const int cameraPort = readPort(demo / "camsim.port");
    if (cameraPort <= 0) {
        std::cerr << "corvel-car: no running demo in " << demo
                  << " (camsim.port is missing; start ./run demo)\n";
        return 1;
    }
    std::string name = ip;
    std::string direction;
    if (lane > 0) {
        const int cloudPort = readPort(demo / "cloudsim.port");
        httplib::Client cloud("127.0.0.1", cloudPort);
        const auto state = cloudPort > 0 ? getJson(cloud, "/_sim/state") : std::nullopt;
        if (!state) {
            std::cerr << "corvel-car: the demo's cloud simulator does not answer\n";
            return 1;
        }
        int n = 0;
        for (const auto& lot : (*state)["data"]["parkinglots"]) {
            for (const auto& item : lot["lanes"]) {
                if (++n == lane) {
                    ip = item.value("ip", "");
                    name = item.value("laneName", "") + " (" + ip + ")";
                    direction = item.value("action", 0) == 0 ? "入场" : "出场";
                }
            }
        }
        if (ip.empty()) {
            std::cerr << "corvel-car: the car park has " << n << " lanes, not " << lane << "\n";
            return 1;
        }
    }
    httplib::Client cameras("127.0.0.1", cameraPort);
    const std::string body = nlohmann::json{{"ip", ip}, {"plate", plate}}.dump();
    const auto result = cameras.Post("/recognise", body, "application/json");
    if (!result || result->status != 200) {
        std::cerr << "corvel-car: the simulated cameras do not answer\n";
        return 1;
    }
    const auto reply = nlohmann::json::parse(result->body, nullptr, false);
    const int delivered = reply.is_discarded() ? 0 : reply.value("delivered", 0);
    std::cout << plate << " → " << name << (direction.empty() ? "" : " " + direction) << ": "
              << (delivered > 0 ? "recognised"
                                : "no program is watching this camera yet (log in to a console)")
              << "\n";
    return delivered > 0 ? 0 : 1;
}
