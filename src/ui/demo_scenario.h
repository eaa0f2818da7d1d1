// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "tool/lane_registration.h"

#include <string>

namespace corvel {

class ConfigTool;
class EngineLoop;
class LoginScreen;
class ToolStatus;

/// The demo without a display: its answers to the questions a person would answer and the
/// scripted steps, all driven by environment variables that scripts/demo sets. Nothing of this
/// runs unless those variables are set.
struct DemoSettings {
    /// CORVEL_DEMO_TOOL: "search" lists the cameras found; a camera's address also encrypts,
    /// configures and registers that camera as an entry lane.
    std::string tool;
    /// CORVEL_DEMO_LOGIN: "account:password" pressed on the login screen when it shows.
    std::string login;
    /// CORVEL_LOGIN_SCREEN: "console" or "registration" shows the login screen at start.
    std::string loginScreen;

    static DemoSettings fromEnvironment();
    bool drivesTool() const { return !tool.empty(); }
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

/// Queues the demo's scripted steps on the engine. The objects must outlive the engine's run.
void startDemoScenario(const DemoSettings& demo, EngineLoop& engine, ConfigTool& tool, LoginScreen& login,
                       ToolStatus& status);

} // namespace corvel
