// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/program_start.h"

#include <QApplication>

int main(int argc, char** argv) {
    corvel::prepareQt();
    QApplication app(argc, argv);
    corvel::nameQt();
    corvel::Application program(corvel::installedOptions());
    program.start();
    return corvel::endProgram(program, app.exec());
}
