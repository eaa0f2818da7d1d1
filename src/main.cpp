// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"
#include "ui/program_start.h"

#include <QApplication>

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "corvel-tools " << corvel::programVersion() << std::endl;
        return 0;
    }
    corvel::prepareQt();
    QApplication app(argc, argv);
    corvel::nameQt();
    corvel::quitOnTerminationSignals();
    corvel::Application program(corvel::installedOptions());
    program.start();
    return corvel::endProgram(program, app.exec());
}
