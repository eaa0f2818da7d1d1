// SPDX-License-Identifier: GPL-3.0-or-later
// corvel-cloudsim --port N --seed FILE: serves the simulated car-park cloud on 127.0.0.1 until
// interrupted. The first line of output is the port, so a script can start it with --port 0.
#include "cloudsim/cloud_sim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Reads the options, seeds the simulator, starts it and then sleeps until SIGINT or SIGTERM
// arrives, when it stops the server. The exit code is 2 for a bad command line, 1 when seeding or
// listening fails, and 0 after --help or a normal stop.
constexpr const char* kUsage =
    "usage: corvel-cloudsim [--port N] [--seed FILE] [--threads N] [--log-limit N]\n"
    "  --port N       port on 127.0.0.1 (0 = any free port; default 0)\n"
    "  --seed FILE    car park seed (default: demo_seed.json beside the executable)\n"
    "  --threads N    serving threads (default 32)\n"
    "  --log-limit N  request log entries kept (default 100000)\n";

// strtol stops at the first character it cannot use, so the end pointer exposes both an empty text
// and a tail as in "80x". A number too large for long comes back clamped and then fails the range
// check.
std::optional<long> number(const char* text, long min, long max) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::filesystem::path besideExecutable(const char* argv0, const std::string& name) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc link, the path the program was started with is resolved against the
    // current directory.
    if (ec) {
        self = std::filesystem::absolute(argv0, ec);
    }
    return self.parent_path() / name;
}

} // namespace

int main(int argc, char** argv) {
    corvel::cloudsim::CloudSimOptions options;
    std::filesystem::path seed = besideExecutable(argv[0], "demo_seed.json");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        std::optional<long> n;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Options other than help take a value, so a lone last word is reported as lacking one
        // even when the option is unknown.
        if (value == nullptr) {
            std::cerr << "corvel-cloudsim: " << arg << " needs a value\n" << kUsage;
            return 2;
        }
        ++i;
        if (arg == "--seed") {
            seed = value;
        } else if (arg == "--port" && (n = number(value, 0, 65535))) {
            options.port = static_cast<int>(*n);
        } else if (arg == "--threads" && (n = number(value, 2, 1024))) {
            options.threads = static_cast<int>(*n);
        } else if (arg == "--log-limit" && (n = number(value, 1, 100000000))) {
            options.logLimit = static_cast<std::size_t>(*n);
        } else {
            std::cerr << "corvel-cloudsim: bad option " << arg << " " << value << "\n" << kUsage;
            return 2;
        }
    }

    // Block the stop signals before any server thread exists, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    corvel::cloudsim::CloudSim sim(options);
    if (auto error = sim.seedFile(seed)) {
        std::cerr << "corvel-cloudsim: " << *error << "\n";
        return 1;
    }
    if (!sim.start()) {
        std::cerr << "corvel-cloudsim: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // Printed only after start, since port 0 has no real number before that. endl flushes, so a
    // script reading a pipe gets the line at once.
    std::cout << sim.port() << std::endl;
    std::cout << "corvel-cloudsim serving " << seed.string() << " on " << sim.baseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    sim.stop();
    return 0;
}
