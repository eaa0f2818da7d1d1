// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "tool/lane_registration.h"

#include <string>

namespace corvel {

/// The demo without a display: CORVEL_DEMO_SCENARIO ("booth" or "offline") names the scripted
/// session that drives the program (see DemoScript beside main.cpp). While it runs, the lane
/// direction question is answered for the person and the tool's messages are printed too.
struct DemoSettings {
    std::string scenario;

    static DemoSettings fromEnvironment();
    bool drivesTool() const { return !scenario.empty(); }
};

/// Answers the lane direction question with "entry" and says so on standard output.
class DemoDirection : public LaneDirectionChooser {
public:
    void AskLaneDirection(const std::string& question, const std::string& first, const std::string& second,
                          const std::string& cancel, Answer answer) override;
};

/// Passes every message on to the screen and, in the demo, prints it too.
class EchoPrompter : public Prompter {
public:
    EchoPrompter(Prompter& screen, bool echo) : m_screen(screen), m_echo(echo) {}
    void message(const std::string& text) override;
    void notice(const std::string& caption, const std::string& text) override;
    void error(const std::string& text) override;
    void ask(const Question& question, Answer answer) override { m_screen.ask(question, std::move(answer)); }

private:
    void print(const std::string& text);

    Prompter& m_screen;
    bool m_echo;
};

} // namespace corvel
