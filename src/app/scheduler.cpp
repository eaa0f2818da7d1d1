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

namespace {

/// An error in showing the error must not end the engine's loop with it.
void reportQuietly(Scheduler& scheduler, const std::string& text) noexcept {
    try {
        scheduler.reportError(text);
    } catch (...) {
        // Nothing is left to tell it to.
    }
}

} // namespace

void runGuarded(Scheduler& scheduler, const Work& task) {
    try {
        task();
    } catch (const std::exception& e) {
        reportQuietly(scheduler, e.what());
    } catch (...) {
        reportQuietly(scheduler, "unknown error");
    }
}

} // namespace corvel
