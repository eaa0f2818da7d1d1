// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/wait_until.h"

#include <thread>

namespace corvel::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        // A short pause between checks, so that the threads the condition waits for get the CPU.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace corvel::test
