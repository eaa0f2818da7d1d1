// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "app/folders.h"
#include "app/program_settings.h"
#include "tool/tool_status.h"
#include "ui/qt_prompter.h"
#include "ui/tsetting_form.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>

namespace {

/// For the demo without a display: CORVEL_SCREENSHOT names a PNG to write of the main window
/// after CORVEL_QUIT_AFTER_MS milliseconds (default 3000), then the program quits.
void scheduleScreenshot(QApplication& app, QWidget& window) {
    const char* file = std::getenv("CORVEL_SCREENSHOT");
    if (!file || !*file) {
        return;
    }
    const char* after = std::getenv("CORVEL_QUIT_AFTER_MS");
    const int ms = after ? std::atoi(after) : 3000;
    const QString path = QString::fromLocal8Bit(file);
    QTimer::singleShot(ms, &window, [&app, &window, path] {
        if (window.grab().save(path)) {
            std::cout << "screenshot written to " << path.toStdString() << std::endl;
        } else {
            std::cerr << "could not write the screenshot " << path.toStdString() << std::endl;
        }
        app.quit();
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("科维相机配置工具"));

    const corvel::Folders folders = corvel::Folders::detect();
    const corvel::SettingsLoad settings =
        corvel::loadProgramSettings(corvel::programSettingsFile(folders.program));

    corvel::QtPrompter prompter;
    corvel::EngineLoop engine([&prompter](const std::string& error) { prompter.error(error); });

    corvel::ViewModel<corvel::ToolView> toolView;
    corvel::TsettingForm tool(toolView);
    corvel::ToolStatus status(engine, toolView, folders, settings.settings, corvel::localTimeText);
    engine.post([&] {
        status.start();
        for (const auto& warning : settings.warnings) {
            status.addStatus(warning);
        }
    });

    tool.show();
    scheduleScreenshot(app, tool);
    const int rc = app.exec();
    // The engine's tasks reach into the objects above: stop it before they go.
    engine.stop();
    return rc;
}
