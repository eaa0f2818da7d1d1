// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/application.h"

namespace corvel {

/// What every start of the program does before the Qt application exists: the embedded browser
/// shares its drawing contexts with the windows, which Qt must know first.
void prepareQt();
/// Names the Qt application and lets the configuration tool, the main window, end the program
/// rather than the last window closed.
void nameQt();
/// SIGTERM, SIGINT and SIGHUP (the system shutting down, a service manager, Ctrl+C) end the event
/// loop as closing the tool does, so the program shuts down in order instead of dying mid-write.
/// After the Qt application exists.
void quitOnTerminationSignals();
/// The options the program starts with: its folders, settings.ini, the per-user key file and the
/// lock folder. Also tells the simulated camera libraries where their site file is.
ApplicationOptions installedOptions();
/// Shuts the program down after its event loop ended with rc and gives the exit code. When
/// something hung (a camera library call, a request), ends the process at once with rc: nothing
/// of ours is left to save.
int endProgram(Application& program, int rc);

} // namespace corvel
