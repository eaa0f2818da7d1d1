// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

namespace corvel {

/// Runs work on the screen thread, after everything posted before it, and not at all when context
/// (if given) is destroyed first. Any thread; the same as a queued QMetaObject::invokeMethod on
/// context, except that the work crosses threads through a mutex of ours. Qt is not built with
/// ThreadSanitizer, so a hand-over through nothing but Qt's event queue looks like a race on
/// everything the work carries, and a real race in it would drown among those.
/// Needs the Qt application to exist.
void postToScreen(QObject* context, std::function<void()> work);

/// Makes what postToScreen needs on the screen thread, before other threads post. Call on the
/// screen thread once the Qt application exists (elsewhere it does nothing).
void prepareScreenPost();

/// Runs work on the screen's helper thread (reading and scaling pictures and the like), one piece
/// after the other. Any thread; for the same reason as above, not on Qt's thread pool.
void runOffScreen(std::function<void()> work);

} // namespace corvel
