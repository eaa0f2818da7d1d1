// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"

namespace corvel {

/// Runs one task of a scheduler: an error escaping it ends that task only and is shown through
/// the scheduler's reportError, the same way for the engine and for the tests' manual scheduler.
void runGuarded(Scheduler& scheduler, const Work& task);

} // namespace corvel
