// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/cloud_sim.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "ui/application.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tsetting_center_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvel {
namespace {

int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

bool screenUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

/// A cloud on loopback that takes connections and never answers: they wait in its backlog until
/// it closes, which resets them.
class SilentCloud {
public:
    SilentCloud() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentCloud() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationOptions options(const std::string& cloud) {
        std::filesystem::create_directories(root / "program");
        std::filesystem::create_directories(root / "current");
        ApplicationOptions o;
        o.folders = {root / "program", root / "current"};
        o.settings.cloudAccountBase = cloud;
        o.settings.cloudApiBase = cloud;
        o.settings.discoverySubnets = {"127.0.9"};
        o.settings.cameraLibraryFolder = test::camsimFolder().string();
        o.secretKeyFile = root / "secret.key";
        o.lockDir = root / "locks";
        return o;
    }
    test::TempDir root;
};

TEST_F(ApplicationTest, WithACloudThatNeverAnswersTheToolStaysLiveAndTheLoginBusy) {
    QApplication app(argc, argv);
    SilentCloud cloud;
    Application program(options(cloud.url()));
    program.start();
    auto* clock = program.toolWindow().findChild<QLabel*>(QStringLiteral("clock"));
    ASSERT_NE(clock, nullptr);
    ASSERT_TRUE(screenUntil([&] { return !clock->text().isEmpty(); }));

    program.engine().post([&] { program.login().showForConsole(); });
    TLoginForm& login = program.loginWindow();
    ASSERT_TRUE(screenUntil([&] { return login.isVisible(); }));
    auto* account = login.findChild<QLineEdit*>(QStringLiteral("account"));
    auto* password = login.findChild<QLineEdit*>(QStringLiteral("password"));
    auto* button = login.findChild<QPushButton*>(QStringLiteral("Panel2"));
    account->setText(QStringLiteral("demo"));
    emit account->textEdited(account->text());
    password->setText(QStringLiteral("123456"));
    emit password->textEdited(password->text());
    button->click();
    ASSERT_TRUE(screenUntil([&] { return !button->isEnabled(); })) << "the button shows the login under way";
    button->click(); // a disabled button takes no click

    // The clock keeps ticking and a click on the grid is taken while the login hangs.
    const QString before = clock->text();
    EXPECT_TRUE(screenUntil([&] { return clock->text() != before; }, 5000));
    emit program.toolWindow().DeviceList()->cellClicked(2, 0);
    // The click is an engine task: the engine gets through it (and back to us) while the login waits.
    EXPECT_TRUE(program.engine().invoke([] {}));
    EXPECT_FALSE(button->isEnabled());

    // The end does not wait for the hanging request: it is abandoned and says so.
    EXPECT_FALSE(program.shutdown());
}

TEST_F(ApplicationTest, StartsAgainstTheSimulatorsAndShutsDownInOrder) {
    QApplication app(argc, argv);
    cloudsim::CloudSim sim;
    ASSERT_TRUE(sim.start());
    Application program(options(sim.baseUrl()));
    program.start();
    EXPECT_TRUE(program.toolWindow().isVisible());
    EXPECT_FALSE(program.loginWindow().isVisible()) << "the login screen is made hidden";
    auto* clock = program.toolWindow().findChild<QLabel*>(QStringLiteral("clock"));
    ASSERT_TRUE(screenUntil([&] { return !clock->text().isEmpty(); }));
    // The login screen's preparation ran on the engine: its database is there.
    ASSERT_TRUE(screenUntil([&] { return std::filesystem::exists(root / "program" / "vela.db"); }));
    EXPECT_TRUE(program.shutdown()) << "nothing hangs, nothing is abandoned";
    EXPECT_FALSE(program.engine().invoke([] {})) << "the engine has stopped";
    EXPECT_TRUE(program.shutdown()) << "a second shutdown is harmless";
}

TEST_F(ApplicationTest, AConsoleLoginOpensTheBoothConsoleWithItsLanesAndSatellites) {
    QApplication app(argc, argv);
    cloudsim::CloudSim sim;
    ASSERT_FALSE(sim.seedFile(test::demoSeedFile()));
    ASSERT_TRUE(sim.start());
    // The login writes the device list into the program folder and the console reads it from the
    // current folder: an installation where they are one folder.
    ApplicationOptions installed = options(sim.baseUrl());
    installed.folders.current = installed.folders.program;
    Application program(installed);
    program.start();
    ASSERT_TRUE(screenUntil([&] { return std::filesystem::exists(root / "program" / "vela.db"); }));

    program.engine().post([&] { program.login().showForConsole(); });
    TLoginForm& login = program.loginWindow();
    ASSERT_TRUE(screenUntil([&] { return login.isVisible(); }));
    login.account()->setText(QStringLiteral("demo"));
    emit login.account()->textEdited(login.account()->text());
    login.password()->setText(QStringLiteral("123456"));
    emit login.password()->textEdited(login.password()->text());
    login.Panel2()->click();

    ConsoleWindows& consoles = program.consoles();
    ASSERT_TRUE(screenUntil([&] { return consoles.boothWindow() && consoles.boothWindow()->isVisible(); }));
    TqymhallForm& console = *consoles.boothWindow();
    const auto label = [&](const char* name) {
        return console.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    // The user information arrives after the window shows.
    ASSERT_TRUE(screenUntil([&] { return label("parkingName") == QStringLiteral("演示停车场"); }));
    EXPECT_FALSE(login.isVisible()) << "showing the console hides the login screen";
    EXPECT_EQ(label("lane1"), QStringLiteral("东门入口"));
    EXPECT_EQ(label("action2"), QStringLiteral("出场"));
    EXPECT_EQ(label("parkinglotId"), QStringLiteral("10086"));
    // The demo car park's seven lanes take the eight-lane layout.
    EXPECT_EQ(label("lane7"), QStringLiteral("北门出口"));
    for (int n = 1; n <= 8; ++n) {
        EXPECT_TRUE(console.findChild<QWidget*>(QStringLiteral("area%1").arg(n))->isVisible()) << n;
    }
    // Fee lines, names and errors come from the cloud: no label of the console reads them as markup.
    for (const QLabel* shown : console.findChildren<QLabel*>()) {
        if (shown->isVisible()) {
            EXPECT_EQ(shown->textFormat(), Qt::PlainText) << shown->objectName().toStdString();
        }
    }

    // The satellite windows were made hidden with the console; a toggle reaches the settings centre.
    TsettingCenterForm* settings = consoles.settingCentreWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->isVisible());
    console.findChild<QPushButton*>(QStringLiteral("Panel12"))->click();
    ASSERT_TRUE(screenUntil([&] { return settings->isVisible(); }));
    const bool before = settings->box(ConsoleSwitch::sendimg)->isChecked();
    settings->box(ConsoleSwitch::sendimg)->click();
    bool now = before;
    ASSERT_TRUE(screenUntil([&] {
        program.engine().invoke(
            [&] { now = consoles.booth()->shell().settingCentre().isChecked(ConsoleSwitch::sendimg); });
        return now != before;
    }));

    EXPECT_TRUE(program.shutdown()) << "the console closes in order with the rest";
    EXPECT_EQ(consoles.boothWindow(), nullptr);
}

} // namespace
} // namespace corvel
