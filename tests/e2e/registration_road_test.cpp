// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_fixture.h"

#include "ui/tool/tsetting_form.h"

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

namespace corvel::test {
namespace {

/// The row of the tool's device grid that lists this address; -1 while none does.
int gridRowOf(QTableWidget& grid, const std::string& ip) {
    for (int row = 0; row < grid.rowCount(); ++row) {
        for (int column = 0; column < grid.columnCount(); ++column) {
            const QTableWidgetItem* item = grid.item(row, column);
            if (item != nullptr && item->text().toStdString() == ip) {
                return row;
            }
        }
    }
    return -1;
}

QDialog* directionDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("AskLaneDirection") && window->isVisible()) {
            return qobject_cast<QDialog*>(window);
        }
    }
    return nullptr;
}

class RegistrationRoadTest : public ProgramFixture {};

TEST_F(RegistrationRoadTest, ANewCameraIsFoundChosenAndRegisteredAsAnEntryLane) {
    spareCameras.push_back({{"ip", address(27)},
                            {"family", "zs"},
                            {"name", "new-gate"},
                            {"serial", "VZ-NEW-27"},
                            {"mac", "02:00:00:00:00:27"},
                            {"boardType", 16529}});
    startProgram({
        {"东入口", address(21), "zs", "zsc3", "fko", 0, "VZ-IN-21", ""},
        {"东出口", address(22), "zs", "zsr5", "fk", 1, "VZ-OUT-22", ""},
    });
    // The configuration templates the tool loads into a camera it registers.
    for (const char* model : {"c3", "c5h2", "r3"}) {
        writeFile(folder / "cfg" / (std::string(model) + ".cfg"),
                  std::string("[e2e]\r\nmodel=") + model + "\r\n");
    }
    TsettingForm& tool = program().toolWindow();
    tool.findChild<QPushButton*>(QStringLiteral("btnStartSearchDev"))->click();
    QTableWidget& grid = *tool.DeviceList();
    ASSERT_TRUE(screenUntil([&] { return gridRowOf(grid, address(27)) >= 0; }))
        << "the search lists the camera";
    emit grid.cellClicked(gridRowOf(grid, address(27)), 0);
    // The click reaches the engine before the button's command does: both go through its queue.
    tool.findChild<QPushButton*>(QStringLiteral("oncekeyup"))->click();

    // No token yet: the login screen asks for the car park's account first.
    TLoginForm& login = program().loginWindow();
    ASSERT_TRUE(screenUntil([&] { return login.isVisible(); }))
        << "the login screen shows for the registration";
    typeLogin("demo", "123456");

    ASSERT_TRUE(screenUntil([] { return directionDialog() != nullptr; })) << "the tool asks entry or exit";
    directionDialog()->findChild<QPushButton*>(QStringLiteral("choice1"))->click();

    ASSERT_TRUE(screenUntil([&] { return requestsTo("/parkinglotapi/addlanes").size() == 1; }));
    // The tool's own login: its token is the tool's, not a session of the console's lanes.
    std::string toolToken;
    program().engine().invoke([&] { toolToken = program().tool().token(); });
    EXPECT_TRUE(token().empty()) << "no console login happened";
    EXPECT_EQ(requestsTo("/parkinglotapi/addlanes")[0].body,
              R"({"lane":[{"action":0,"ip":")" + address(27) +
                  R"(","model":"zsc5h2","node":"\u5317\u4eac",)"
                  R"("servalue":"19200","sn":"VZ-NEW-27"}],"parkinglotId":"10086","token":")" +
                  toolToken + R"("})");
    ASSERT_TRUE(closeBox("升级成功,共3个")) << ::testing::PrintToString(boxesSeen);
    const nlohmann::json lanes = sim->state()["parkinglots"][0]["lanes"];
    ASSERT_EQ(lanes.size(), 3u) << "the car park has the new lane";
    EXPECT_EQ(lanes[2]["ip"], address(27));
    EXPECT_EQ(lanes[2]["sn"], "VZ-NEW-27");
    EXPECT_EQ(lanes[2]["action"], 0);
    EXPECT_EQ(lanes[2]["device_model"], "zsc5h2");
    EXPECT_EQ(camsim::simNetwork().cameraByIp(address(27))->config, (folder / "cfg" / "tmp.cfg").string())
        << "and the camera its configuration, made from the c5h2 template";
}

} // namespace
} // namespace corvel::test
