// SPDX-License-Identifier: GPL-3.0-or-later
// corvel-demo: the program as a booth runs it, with a scripted person at the booth. It plays one
// session (corvel-demo --scenario booth|families|offline) against the simulators and exits 0 only
// when every step saw what it waited for.
#include "demo_scenario.h"
#include "demo_script.h"
#include "ui/program_start.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string scenario;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scenario") == 0) {
            scenario = argv[i + 1];
        }
    }
    if (scenario.empty()) {
        std::cerr << "usage: corvel-demo --scenario booth|families|offline\n";
        return 2;
    }
    corvel::prepareQt();
    QApplication app(argc, argv);
    corvel::nameQt();
    corvel::quitOnTerminationSignals();

    corvel::ApplicationOptions options = corvel::installedOptions();
    // The scripted person registers every lane as an entry and reads the tool's messages aloud.
    corvel::DemoDirection direction;
    options.directionChooser = &direction;
    options.toolMessageListener = [](const std::string& text) {
        std::cout << "demo: message: " << text << std::endl;
    };
    const std::filesystem::path current = options.folders.current;
    const char* shots = std::getenv("CORVEL_SCREENSHOTS");
    corvel::Application program(std::move(options));
    program.start();
    corvel::DemoScript demo(program,
                            corvel::DemoScript::Settings{
                                .scenario = scenario,
                                .cloudBase = program.settings().cloudApiBase,
                                .home = current,
                                .screenshotFolder = shots && *shots ? std::filesystem::path(shots) : current,
                            });
    demo.start();
    // How long the screen thread was ever kept from its events once the windows are up (the first
    // 15 s make them): a timer that should fire every 5 ms measures how late it came.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worstStall = 0;
    QTimer stallProbe;
    stallProbe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stallProbe, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.elapsed();
        if (now > 15000) {
            worstStall = std::max(worstStall, now - last - 5);
        }
        last = now;
    });
    stallProbe.start(5);
    int rc = app.exec();
    std::cerr << "demo: screen thread worst stall " << worstStall << " ms" << std::endl;
    demo.join();
    // The demo may end the program the way the attendant does, with its own exit code.
    if (demo.failed()) {
        rc = 1;
    }
    return corvel::endProgram(program, rc);
}
