// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the simulated camera site file.

#include "devices/sim/site_file.h"
#include "fuzz_check.h"

namespace {

using corvel::fuzz::require;

} // namespace

// The result and the error text must agree, so exactly one of them is filled. A refused input ends
// after that check, because the later ones read the parsed site.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    const auto site = corvel::camsim::parseSiteFile(corvel::fuzz::asText(data, size), "site", error);
    require(site.has_value() == error.empty(), "a refused site file says why, an accepted one does not");
    if (!site) {
        return 0;
    }
    for (std::size_t i = 0; i < site->cameras.size(); ++i) {
        const auto& camera = site->cameras[i];
        // The number is the place in the list plus one, so the first camera is 1 and the third is
        // 3.
        require(camera.uid == static_cast<int>(i) + 1, "cameras are numbered in file order");
        require(camera.videoWidth >= 16 && camera.videoWidth <= 7680 && camera.videoHeight >= 16 &&
                    camera.videoHeight <= 4320 && camera.videoFps >= 1 && camera.videoFps <= 60,
                "an accepted camera's video size and rate are in range");
    }
    // The comparison fails both ways: for a port without a file and for a file without a port.
    require(site->controlPort.has_value() == !site->portFile.empty(),
            "a control port comes with its port file");
    return 0;
}
