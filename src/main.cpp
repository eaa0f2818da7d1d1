// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folders.h"
#include "app/program_settings.h"
#include "platform/named_mutex.h"
#include "platform/secret_protection.h"
#include "ui/application.h"

#include <QApplication>
#include <QTimer>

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

/// For the demo without a display: CORVEL_SCREENSHOT names a PNG to write of the main window
/// after CORVEL_QUIT_AFTER_MS milliseconds (default 3000), then the program quits. Every other
/// window open at that moment (login screen, console) is written beside it, named after it.
void scheduleScreenshot(QApplication& app, QWidget& window) {
    const std::string file = env("CORVEL_SCREENSHOT");
    if (file.empty()) {
        return;
    }
    const std::string after = env("CORVEL_QUIT_AFTER_MS");
    const int ms = after.empty() ? 3000 : std::atoi(after.c_str());
    const QString path = QString::fromLocal8Bit(file.c_str());
    QTimer::singleShot(ms, &window, [&app, &window, path] {
        auto save = [](QWidget& w, const QString& to) {
            if (w.grab().save(to)) {
                std::cout << "screenshot written to " << to.toStdString() << std::endl;
            } else {
                std::cerr << "could not write the screenshot " << to.toStdString() << std::endl;
            }
        };
        save(window, path);
        QString stem = path;
        if (stem.endsWith(QStringLiteral(".png"))) {
            stem.chop(4);
        }
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other != &window && other->isVisible() && !other->objectName().isEmpty()) {
                save(*other, stem + QLatin1Char('-') + other->objectName() + QStringLiteral(".png"));
            }
        }
        app.quit();
    });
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

    int rc = 0;
    bool whole = true;
    {
        corvel::Application program(std::move(options));
        program.start();
        scheduleScreenshot(app, program.toolWindow());
        rc = app.exec();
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
