// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/manual_scheduler.h"
#include "app/task.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvel::test {

namespace detail {
template <typename T> Task<void> storeResult(Task<T> task, std::optional<T>& result) {
    result.emplace(co_await std::move(task));
}
inline Task<void> storeResult(Task<void> task, std::optional<bool>& result) {
    co_await std::move(task);
    result.emplace(true);
}
} // namespace detail

/// Runs a task on the manual scheduler, with whatever workers it waits for, until it ends, and
/// hands back its result. Throws when it does not end within limit or ended with an error.
template <typename T>
auto runTask(ManualScheduler& scheduler, Task<T> task,
             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    TaskScope scope;
    std::optional<Stored> result;
    bool ended = false;
    const std::size_t errorsBefore = scheduler.errors().size();
    scope.spawn(scheduler, detail::storeResult(std::move(task), result), [&ended] { ended = true; });
    if (!scheduler.runUntil([&] { return ended; }, limit)) {
        throw std::runtime_error("the task did not end in time");
    }
    if (!result) {
        const auto errors = scheduler.errors();
        throw std::runtime_error(errors.size() > errorsBefore ? errors.back()
                                                              : "the task ended without a result");
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace corvel::test
