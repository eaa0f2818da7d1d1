// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

namespace corvel::test {

/// Checks done() until it holds or the bound passes; true when it held. The bound is no time
/// assertion: it only turns a condition that never comes into a failed expectation instead of
/// a hung test, so make it generous.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));

} // namespace corvel::test
