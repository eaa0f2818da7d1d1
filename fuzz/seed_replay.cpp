// SPDX-License-Identifier: GPL-3.0-or-later
// The main a fuzz target gets outside a fuzz build: it feeds the target every seed of the folders
// and files named, once each, in name order. So the ordinary build compiles every target and
// runs its seeds under its own sanitizers as a test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> seedsIn(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> seeds;
    if (std::filesystem::is_directory(place)) {
        for (const auto& entry : std::filesystem::directory_iterator(place)) {
            if (entry.is_regular_file()) {
                seeds.push_back(entry.path());
            }
        }
        std::sort(seeds.begin(), seeds.end());
    } else if (std::filesystem::is_regular_file(place)) {
        seeds.push_back(place);
    }
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int k = 1; k < argc; ++k) {
        for (const auto& seed : seedsIn(argv[k])) {
            std::ifstream in(seed, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
            std::printf("seed %s (%zu bytes)\n", seed.filename().c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    std::printf("%zu seeds replayed\n", replayed);
    // A target without seeds has lost its corpus: that is a fault of the harness too.
    return replayed > 0 ? 0 : 1;
}
