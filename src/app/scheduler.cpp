// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/scheduler.h"

#include "app/guarded_work.h"

#include <exception>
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

void runGuarded(Scheduler& scheduler, const Work& task) {
    try {
        task();
    } catch (const std::exception& e) {
        scheduler.reportError(e.what());
    } catch (...) {
        scheduler.reportError("unknown error");
    }
}

} // namespace corvel
