// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of the program's start-up without windows, for the tests that need real processes: it
// prepares the login screen like the program does and reports what happened on its output.
#include "app/folders.h"
#include "app/manual_scheduler.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "login/login_screen.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Wires a real login screen to a prompter that prints, consoles that do nothing and a termination
// that only records the request, so that a parent process can follow the start-up line by line.
// main builds the parts, runs FormCreate and drives the scheduler until the screen has no task
// left. It then ends in one of two ways: exit code 3 when termination was requested, or "ready", a
// wait for one input line, "alive" and exit code 0. Each report ends with std::endl, so a reader
// on a pipe sees it at once.
class PrintingPrompter : public corvel::Prompter {
public:
    void message(const std::string& text) override { std::cout << "message: " << text << std::endl; }
    void notice(const std::string& caption, const std::string& text) override {
        std::cout << "notice: " << caption << "|" << text << std::endl;
    }
    void error(const std::string& text) override { std::cout << "error: " << text << std::endl; }
    // Answers 0 inside the call, so a question never holds up the start-up.
    void ask(const corvel::Question& question, Answer answer) override {
        std::cout << "ask: " << question.caption << "|" << question.text << std::endl;
        answer(0);
    }
};

class NoConsoles : public corvel::ConsoleLauncher {
public:
    void openBoothConsole(const corvel::BoothConsoleStart&) override {}
    void showBoothConsoleAgain() override {}
    std::string boothConsoleParkinglotId() const override { return {}; }
    void openOfflineConsole() override {}
};

class Termination : public corvel::AppTermination {
public:
    // Only sets a flag and returns: main still has to reach its own return for exit code 3 to be
    // reported.
    void terminate() override {
        std::cout << "terminate" << std::endl;
        requested = true;
    }
    bool requested = false;
};

} // namespace

int main() {
    const corvel::Folders folders = corvel::Folders::detect();
    std::cout << "program=" << folders.program.string() << std::endl;
    std::cout << "current=" << folders.current.string() << std::endl;

    PrintingPrompter prompter;
    corvel::DebugLog debugLog(folders.current);
    corvel::CurlHttpClient http;
    corvel::ManualScheduler scheduler;
    corvel::WorkerPool workers(1);
    corvel::CloudTransport transport(http, workers, prompter, debugLog, nullptr);
    corvel::SessionHolder sessions;
    NoConsoles consoles;
    Termination termination;
    corvel::SecretProtector secrets(folders.program / "secret.key");
    corvel::ViewModel<corvel::LoginView> view;
    const char* lockDir = std::getenv("CORVEL_LOCK_DIR");
    corvel::LoginScreen screen(view,
                               {scheduler, prompter, transport, sessions, consoles, termination, secrets,
                                [](const std::string& line) { std::cout << "log: " << line << std::endl; }},
                               folders, {}, lockDir ? lockDir : corvel::defaultLockDir());
    screen.FormCreate();
    scheduler.runUntil([&] { return screen.tasksRunning() == 0; });
    std::cout << "checkbox-visible=" << (view.snapshot().isnonetworkVisible ? 1 : 0) << std::endl;
    if (termination.requested) {
        return 3;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    // Blocks until the parent sends a line or closes the pipe. The screen and the objects it uses
    // stay alive meanwhile, so another copy can be started against this one.
    std::getline(std::cin, line);
    std::cout << "alive" << std::endl;
    return 0;
}
