// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloud/lane_list.h"
#include "cloud/session.h"

#include <memory>
#include <string>

namespace corvel {

/// What a booth console is opened with.
struct BoothConsoleStart {
    std::shared_ptr<const Session> session;
    std::shared_ptr<const LaneList> laneList;
    bool noNetwork = false; ///< opened from the saved lane list, without the cloud
};

/// The consoles the login screen opens. Engine thread. Showing a console hides the login screen.
class ConsoleLauncher {
public:
    virtual ~ConsoleLauncher() = default;

    /// Creates the booth console and shows it; when one exists already it is shown again
    /// instead, so there is never a second one.
    virtual void openBoothConsole(const BoothConsoleStart& start) = 0;
    /// Shows the existing booth console again (after a shift change).
    virtual void showBoothConsoleAgain() = 0;
    /// The car-park id the booth console shows; "" when there is no booth console.
    virtual std::string boothConsoleParkinglotId() const = 0;
    /// Creates the offline console and shows it.
    virtual void openOfflineConsole() = 0;
};

/// Ends the program: the screen's event loop stops and the process exits normally.
class AppTermination {
public:
    virtual ~AppTermination() = default;
    /// Asks the application to end; it ends once control returns to its event loop.
    virtual void terminate() = 0;
};

} // namespace corvel
