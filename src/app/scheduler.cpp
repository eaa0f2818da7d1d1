// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler.h"

#include <memory>

namespace corvel {

TimerId Scheduler::singleShot(std::chrono::milliseconds delay, Work fn) {
    // The id is only known after startTimer returns; the callback reads it through a shared cell.
    auto id = std::make_shared<TimerId>(0);
    *id = startTimer(delay, [this, id, fn = std::move(fn)] {
        stopTimer(*id);
        fn();
    });
    return *id;
}

} // namespace corvel
