// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folders.h"
#include "app/program_settings.h"
#include "demo_script.h"
#include "platform/named_mutex.h"
#include "platform/secret_protection.h"
#include "ui/application.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv) {
    // The embedded browser of the web page windows shares its drawing contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("科维相机配置工具"));
    // The configuration tool is the main window: the program ends with it, not with the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    corvel::ApplicationOptions options;
    options.folders = corvel::Folders::detect();
    corvel::SettingsLoad settings =
        corvel::loadProgramSettings(corvel::programSettingsFile(options.folders.program));
    options.settings = std::move(settings.settings);
    options.settingsWarnings = std::move(settings.warnings);
    options.demo = corvel::DemoSettings::fromEnvironment();
    options.console = &std::cout;
    options.secretKeyFile = corvel::defaultSecretKeyPath();
    options.lockDir = corvel::defaultLockDir();

    // The simulated camera libraries read their site file from the environment (a vendor's own
    // library ignores it); an explicit CORVEL_CAMSIM_SITE wins over the setting.
    const std::filesystem::path site = options.folders.program / options.settings.cameraSiteFile;
    ::setenv("CORVEL_CAMSIM_SITE", site.c_str(), 0);

    const std::string scenario = options.demo.scenario;
    const std::filesystem::path current = options.folders.current;
    int rc = 0;
    bool whole = true;
    {
        corvel::Application program(std::move(options));
        program.start();
        std::unique_ptr<corvel::DemoScript> demo;
        if (!scenario.empty()) {
            const std::string shots = env("CORVEL_SCREENSHOTS");
            demo = std::make_unique<corvel::DemoScript>(
                program, corvel::DemoScript::Settings{
                             .scenario = scenario,
                             .cloudBase = program.settings().cloudApiBase,
                             .home = current,
                             .screenshotFolder = shots.empty() ? current : std::filesystem::path(shots)});
            demo->start();
        }
        rc = app.exec();
        if (demo) {
            demo->join();
            // The demo may end the program the way the attendant does, with its own exit code.
            if (demo->failed()) {
                rc = 1;
            }
        }
        whole = program.shutdown();
        if (!whole) {
            // A camera library or a request that hangs must not keep a closed program alive:
            // nothing of ours is left to save (every passage is written when it happens).
            std::fflush(nullptr);
            std::_Exit(rc);
        }
    }
    return rc;
}
