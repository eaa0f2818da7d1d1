// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/demo_scenario.h"

#include <cstdlib>
#include <iostream>

namespace corvel {

// Lets a scripted run go on without a person: the scenario name comes from the environment, the
// lane question is answered at once, and messages are echoed to standard output before they go to
// the real prompter.
DemoSettings DemoSettings::fromEnvironment() {
    const char* scenario = std::getenv("CORVEL_DEMO_SCENARIO");
    return {scenario ? scenario : ""};
}

void DemoDirection::AskLaneDirection(const std::string& question, const std::string& first,
                                     const std::string&, const std::string&, Answer answer) {
    std::cout << "demo: " << question << " -> " << first << std::endl;
    // Answers before returning, with 1 for the first button; the other choices are ignored.
    answer(1);
}

void EchoPrompter::message(const std::string& text) {
    print(text);
    m_screen.message(text);
}

void EchoPrompter::notice(const std::string& caption, const std::string& text) {
    print(caption + ": " + text);
    m_screen.notice(caption, text);
}

void EchoPrompter::error(const std::string& text) {
    print(text);
    m_screen.error(text);
}

void EchoPrompter::print(const std::string& text) {
    if (m_echo) {
        std::cout << "demo: message: " << text << std::endl;
    }
}

} // namespace corvel
