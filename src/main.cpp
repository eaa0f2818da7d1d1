// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/engine_loop.h"
#include "app/folders.h"
#include "app/program_settings.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloud/session.h"
#include "devices/entry_point.h"
#include "devices/tdemofun_unit.h"
#include "devices/vendor_libraries.h"
#include "login/login_screen.h"
#include "platform/named_mutex.h"
#include "platform/secret_protection.h"
#include "tool/config_tool.h"
#include "tool/tool_status.h"
#include "ui/console_placeholder.h"
#include "ui/demo_scenario.h"
#include "ui/direction_chooser.h"
#include "ui/qt_prompter.h"
#include "ui/tlogin_form.h"
#include "ui/tsetting_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

/// Ends the program through the screen's event loop; safe to call from the engine.
class QtTermination : public corvel::AppTermination {
public:
    explicit QtTermination(QApplication& app) : m_app(app) {}
    void terminate() override {
        QMetaObject::invokeMethod(
            &m_app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }

private:
    QApplication& m_app;
};

/// Closing the configuration tool, the main window, ends the program whatever else is open.
class MainWindowClose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// For the demo without a display: CORVEL_SCREENSHOT names a PNG to write of the main window
/// after CORVEL_QUIT_AFTER_MS milliseconds (default 3000), then the program quits. Every other
/// window open at that moment (login screen, console) is written beside it, named after it.
void scheduleScreenshot(QApplication& app, QWidget& window) {
    const std::string file = env("CORVEL_SCREENSHOT");
    if (file.empty()) {
        return;
    }
    const std::string after = env("CORVEL_QUIT_AFTER_MS");
    const int ms = after.empty() ? 3000 : std::atoi(after.c_str());
    const QString path = QString::fromLocal8Bit(file.c_str());
    QTimer::singleShot(ms, &window, [&app, &window, path] {
        auto save = [](QWidget& w, const QString& to) {
            if (w.grab().save(to)) {
                std::cout << "screenshot written to " << to.toStdString() << std::endl;
            } else {
                std::cerr << "could not write the screenshot " << to.toStdString() << std::endl;
            }
        };
        save(window, path);
        QString stem = path;
        if (stem.endsWith(QStringLiteral(".png"))) {
            stem.chop(4);
        }
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other != &window && other->isVisible() && !other->objectName().isEmpty()) {
                save(*other, stem + QLatin1Char('-') + other->objectName() + QStringLiteral(".png"));
            }
        }
        app.quit();
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("科维相机配置工具"));
    // The configuration tool is the main window: the program ends with it, not with the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    const corvel::Folders folders = corvel::Folders::detect();
    const corvel::SettingsLoad settings =
        corvel::loadProgramSettings(corvel::programSettingsFile(folders.program));
    const corvel::ProgramSettings& config = settings.settings;

    // The simulated camera libraries read their site file from the environment (a vendor's own
    // library ignores it); an explicit CORVEL_CAMSIM_SITE wins over the setting.
    const std::filesystem::path site = folders.program / config.cameraSiteFile;
    ::setenv("CORVEL_CAMSIM_SITE", site.c_str(), 0);

    corvel::QtPrompter prompter;
    corvel::EngineLoop engine([&prompter](const std::string& error) { prompter.error(error); });

    // The cloud client, shared by the tool's lane registration and the login screen.
    corvel::DebugLog debugLog(folders.current);
    corvel::CurlHttpClient http;
    corvel::CloudTransport transport(http, prompter, debugLog, &std::cout);
    corvel::SessionHolder sessions;

    // 1. The configuration tool's window, first, so it is the main window.
    corvel::ViewModel<corvel::ToolView> toolView;
    corvel::TsettingForm tool(toolView);
    MainWindowClose toolClose;
    tool.installEventFilter(&toolClose);
    corvel::ToolStatus status(engine, toolView, folders, config, corvel::localTimeText);
    // NetSDK and its wrapper outlive the tool's window: the booth console drives them too.
    corvel::NetSdkLibrary netSdk;
    corvel::TDemoFun_Unit netUnit(netSdk);
    corvel::QtDirectionChooser screenChooser;
    corvel::DemoDirection demoChooser;
    const corvel::DemoSettings demo = corvel::DemoSettings::fromEnvironment();
    corvel::LaneDirectionChooser& directionChooser =
        demo.drivesTool() ? static_cast<corvel::LaneDirectionChooser&>(demoChooser) : screenChooser;
    corvel::EchoPrompter toolPrompter(prompter, demo.drivesTool());
    corvel::ConfigTool configTool(toolView,
                                  {engine, toolPrompter, netSdk, netUnit, http, transport, sessions,
                                   directionChooser, nullptr, std::make_shared<corvel::SystemHostProbe>(),
                                   corvel::executableFolder()},
                                  config, folders);
    tool.setActions({
        [&](bool advanced) {
            engine.post([&configTool, advanced] { configTool.btnStartSearchDevClick(advanced); });
        },
        [&](const std::string& text) { engine.post([&configTool, text] { configTool.Button4Click(text); }); },
        [&](int row) { engine.post([&configTool, row] { configTool.DeviceListClick(row); }); },
        [&](const std::string& text) {
            engine.post([&configTool, text] { configTool.servalueEdited(text); });
        },
        [&](const std::string& text) { engine.post([&configTool, text] { configTool.nodeEdited(text); }); },
        [&](const std::string& control) {
            engine.post([&configTool, control] { configTool.commands().run(control); });
        },
        [&](std::uint32_t word1, std::uint32_t word2, const std::string& ip, const std::string& gateway,
            const std::string& mask) {
            engine.post([&configTool, word1, word2, ip, gateway, mask] {
                configTool.commands().netCfgConfirm(word1, word2, ip, gateway, mask);
            });
        },
        [&] { engine.post([&configTool] { configTool.oncekeyupClick(); }); },
    });
    engine.post([&] {
        status.start();
        for (const auto& warning : settings.warnings) {
            status.addStatus(warning);
        }
        configTool.FormCreate();
    });

    // 2. The login screen, hidden.
    QtTermination termination(app);
    corvel::SecretProtector secrets(corvel::defaultSecretKeyPath());
    corvel::ViewModel<corvel::LoginView> loginView;
    corvel::TLoginForm loginForm(loginView, {});
    corvel::PlaceholderConsoles consoles(&loginForm, folders.current,
                                         [&termination] { termination.terminate(); });
    corvel::LoginScreen login(loginView,
                              {prompter, transport, sessions, consoles, termination, secrets,
                               [&debugLog](const std::string& line) { debugLog.write(line); }},
                              folders,
                              {config.cloudAccountBase, config.cloudApiBase, config.offlineAccountName,
                               config.offlineAccessCode, config.systemCodePage},
                              corvel::defaultLockDir());
    loginForm.setActions({
        [&](const std::string& text) { engine.post([&login, text] { login.accountEdited(text); }); },
        [&](const std::string& text) { engine.post([&login, text] { login.passwordEdited(text); }); },
        [&](bool checked) { engine.post([&login, checked] { login.isnonetworkToggled(checked); }); },
        [&] { engine.post([&login] { login.Panel2Click(); }); },
        [&app] { app.quit(); },
    });
    engine.post([&login] { login.FormCreate(); });
    engine.post([&configTool, &login] { configTool.setLoginPort(&login); });

    QObject::connect(&tool, &corvel::TsettingForm::consoleLoginRequested, &tool,
                     [&] { engine.post([&login] { login.showForConsole(); }); });

    startDemoScenario(demo, engine, configTool, login, status);

    // 3. The event loop, with the tool visible.
    tool.show();
    scheduleScreenshot(app, tool);
    const int rc = app.exec();
    // Closing the window stops the tool's searches and cleans up its libraries.
    // The engine may be waiting on a question to the screen at this moment: answer it "closed"
    // and keep the screen's queue moving until the tool has closed, so the end cannot hang.
    prompter.close();
    std::atomic<bool> closed{false};
    engine.post([&configTool, &closed] {
        configTool.FormClose();
        closed = true;
    });
    while (!closed) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    // The engine's tasks reach into the objects above: stop it before they go.
    engine.stop();
    return rc;
}
