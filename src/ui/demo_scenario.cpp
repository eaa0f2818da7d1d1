// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/demo_scenario.h"

#include "app/engine_loop.h"
#include "login/login_screen.h"
#include "tool/config_tool.h"
#include "tool/tool_status.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>

namespace corvel {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void printGrid(const DeviceGrid& grid) {
    for (int row = 0; row <= grid.entryCount(); ++row) {
        std::string line = "demo: ";
        for (int column = 0; column < kGridColumns; ++column) {
            line += (column ? " | " : "") + grid.cell(row, column);
        }
        std::cout << line << std::endl;
    }
}

void pressLogin(LoginScreen& login, const std::string& credentials) {
    const auto colon = credentials.find(':');
    if (colon == std::string::npos) {
        return;
    }
    login.accountEdited(credentials.substr(0, colon));
    login.passwordEdited(credentials.substr(colon + 1));
    login.Panel2Click();
}

/// Runs then once the tool's command under way has ended (its camera calls run on workers).
void afterCommand(EngineLoop& engine, ConfigTool& tool, std::function<void()> then) {
    if (!tool.commands().busy()) {
        then();
        return;
    }
    engine.singleShot(std::chrono::milliseconds(50),
                      [&engine, &tool, then] { afterCommand(engine, tool, then); });
}

/// Runs then once the login screen has finished making itself (its database open).
void afterLoginReady(EngineLoop& engine, LoginScreen& login, std::function<void()> then) {
    if (login.tasksRunning() == 0 && login.database() != nullptr) {
        then();
        return;
    }
    engine.singleShot(std::chrono::milliseconds(50),
                      [&engine, &login, then] { afterLoginReady(engine, login, then); });
}

} // namespace

DemoSettings DemoSettings::fromEnvironment() {
    return {env("CORVEL_DEMO_TOOL"), env("CORVEL_DEMO_LOGIN"), env("CORVEL_LOGIN_SCREEN")};
}

void DemoDirection::AskLaneDirection(const std::string& question, const std::string& first,
                                     const std::string&, const std::string&, Answer answer) {
    std::cout << "demo: " << question << " -> " << first << std::endl;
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

void startDemoScenario(const DemoSettings& demo, EngineLoop& engine, ConfigTool& tool, LoginScreen& login,
                       ToolStatus& status) {
    if (demo.loginScreen == "console" || demo.loginScreen == "registration") {
        engine.post([&engine, &login, &status, demo] {
            afterLoginReady(engine, login, [&login, &status, demo] {
                if (demo.loginScreen == "console") {
                    login.showForConsole();
                } else {
                    login.showForRegistration([&status](const std::string& token) {
                        status.addStatus("已取得云平台令牌（" + std::to_string(token.size()) + " 个字符）");
                    });
                }
                pressLogin(login, demo.login);
            });
        });
    }
    if (!demo.drivesTool()) {
        return;
    }
    engine.post([&tool] { tool.btnStartSearchDevClick(false); });
    // The library searches report from their own threads; give them a moment before reading the grid.
    engine.singleShot(std::chrono::milliseconds(1500), [&engine, &tool, &login, demo] {
        printGrid(tool.grid());
        if (demo.tool == "search") {
            return;
        }
        for (int row = 1; row <= tool.grid().entryCount(); ++row) {
            if (tool.grid().cell(row, kColIp) == demo.tool) {
                tool.DeviceListClick(row);
            }
        }
        std::cout << "demo: chosen " << demo.tool << " (" << tool.grid().devmodel() << ")" << std::endl;
        tool.runCommand("Panel3");
        afterCommand(engine, tool, [&tool, &login, demo] {
            tool.oncekeyupClick();
            pressLogin(login, demo.login);
        });
    });
}

} // namespace corvel
