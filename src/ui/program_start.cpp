// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/program_start.h"

#include "app/folders.h"
#include "app/program_settings.h"
#include "platform/named_mutex.h"
#include "platform/owner_only.h"
#include "platform/secret_protection.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace corvel {

namespace {

// Holds the steps the program takes around its event loop: setting up Qt, turning termination
// signals into a normal quit, gathering the start options and ending the process. A signal travels
// through a socket pair: the handler writes a byte to this end, and a notifier on the other end
// wakes the event loop, which quits. This descriptor is the only state the handler uses, and it is
// set before the handler is installed.
int terminationWriteEnd = -1;

void onTerminationSignal(int) {
    // Only a write is safe in a signal handler: the event loop reads it and quits.
    const char byte = 1;
    // The result is ignored on purpose: if the buffer is full, bytes are already waiting and the
    // loop will wake anyway.
    [[maybe_unused]] const auto written = ::write(terminationWriteEnd, &byte, 1);
}

} // namespace

void prepareQt() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void nameQt() {
    QApplication::setApplicationName(QStringLiteral("科维相机配置工具"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void quitOnTerminationSignals() {
    int ends[2];
    // Non-blocking, so that the handler cannot hang on a full buffer and the reading loop ends
    // once it is empty. Close-on-exec keeps both ends out of programs started from here. On
    // failure no handler is installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return;
    }
    terminationWriteEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [fd = ends[0]] {
        char bytes[16];
        // Empties the socket, or the notifier would fire again. Three signals leave three bytes:
        // the first read takes them all and the next one fails, ending the loop.
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

ApplicationOptions installedOptions() {
    restrictNewFilesToOwner();
    ApplicationOptions options;
    options.folders = Folders::detect();
    // The settings file is looked for in the program folder, so the folders must be detected
    // first.
    SettingsLoad settings = loadProgramSettings(programSettingsFile(options.folders.program));
    options.settings = std::move(settings.settings);
    options.settingsWarnings = std::move(settings.warnings);
    options.console = &std::cout;
    options.secretKeyFile = defaultSecretKeyPath();
    options.lockDir = defaultLockDir();
    // The simulated camera libraries read their site file from the environment (a vendor's own
    // library ignores it); an explicit CORVEL_CAMSIM_SITE wins over the setting.
    const std::filesystem::path site = options.folders.program / options.settings.cameraSiteFile;
    ::setenv("CORVEL_CAMSIM_SITE", site.c_str(), 0);
    return options;
}

int endProgram(Application& program, int rc) {
    if (!program.shutdown()) {
        // _Exit() runs no destructors or exit handlers that could wait on what hung, so the C
        // streams are flushed by hand first.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

} // namespace corvel
