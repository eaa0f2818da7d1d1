// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"
#include "platform/secret_protection.h"
#include "store/store_commands.h"
#include "ui/program_start.h"

#include <QApplication>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

// Chooses between three ways of running: printing the version, running a maintenance command on
// the database, or starting the windowed program. The first two return before any QApplication is
// built.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "corvel-tools " << corvel::programVersion() << std::endl;
        return 0;
    }
    // The maintenance commands on the database run without any window.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Tests that a status is present, not its value, so a command ending with 0 also stops here.
    if (const auto status =
            corvel::runStoreCommand(args, std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0,
                                    corvel::SecretProtector(corvel::defaultSecretKeyPath()))) {
        return *status;
    }
    corvel::prepareQt();
    QApplication app(argc, argv);
    corvel::nameQt();
    corvel::quitOnTerminationSignals();
    // Declared after app, so it is destroyed before the QApplication.
    corvel::Application program(corvel::installedOptions());
    program.start();
    return corvel::endProgram(program, app.exec());
}
