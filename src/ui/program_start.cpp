// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/program_start.h"

#include "app/folders.h"
#include "app/program_settings.h"
#include "platform/named_mutex.h"
#include "platform/secret_protection.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace corvel {

void prepareQt() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void nameQt() {
    QApplication::setApplicationName(QStringLiteral("科维相机配置工具"));
    QApplication::setQuitOnLastWindowClosed(false);
}

ApplicationOptions installedOptions() {
    ApplicationOptions options;
    options.folders = Folders::detect();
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
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

} // namespace corvel
