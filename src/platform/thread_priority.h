// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace corvel {

/// Puts the calling thread at the lowest CPU priority and, where the system has one, the idle disk
/// priority, so its work only uses what the rest of the program leaves. Best effort: a system that
/// refuses leaves the thread as it was.
void lowerCurrentThreadPriority();

} // namespace corvel
