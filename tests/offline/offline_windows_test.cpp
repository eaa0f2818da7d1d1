// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/video_sink.h"
#include "offline/offline_texts.h"
#include "support/wait_until.h"
#include "ui/common/lane_video_panel.h"
#include "ui/common/timageshow_form.h"
#include "ui/offline/tmonthcard_form.h"
#include "ui/offline/tnhall_form.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <vector>

namespace corvel {
namespace {

namespace texts = offline_texts;

/// Runs the screen's queue until done holds.
bool screenUntil(const std::function<bool()>& done) {
    // The tests never enter the application's event loop, so queued work is delivered only here.
    // It runs before each look at done, which therefore sees its effects.
    return test::waitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

TEST(OfflineWindows, ConsoleRendersItsLanesAndGridsAndForwardsClicks) {
    ViewModel<OfflineView, OfflineEvent> view;
    LaneVideoRouter video;
    std::vector<int> gates;
    int closedCalls = 0;
    // The callbacks hold references to locals declared above the window; the window is destroyed
    // before them, so it never calls into a dead one.
    TNHallForm window(view, video,
                      TNHallActions{.openGate = [&](int lane) { gates.push_back(lane); },
                                    .closed = [&] { ++closedCalls; }});
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(texts::kConsoleTitle));
    EXPECT_TRUE(window.area2()->isHidden());

    OfflineView& model = view.edit();
    // The model counts lanes from 0 and the window's accessors from 1: lanes[0] is read back
    // through ip(1), and lanes[3] through plate(4).
    model.lanes[0].ip = "127.0.0.71";
    model.lanes[3].plate = "京D44444";
    InOutRecord record;
    record.id = 7;
    // A quote and a "%1" must reach the cell unchanged; QString::arg would take the latter for a
    // place marker.
    record.plate = "A'B%1";
    model.records = {record};
    view.publish();
    // Raised after the publish, so that its callback can serve as the sign that the queue has run;
    // the widgets are read only after that.
    view.raise({OfflineEvent::Kind::Closed, ""});
    ASSERT_TRUE(screenUntil([&] { return closedCalls == 1; }));
    EXPECT_EQ(window.ip(1)->text(), QStringLiteral("127.0.0.71"));
    EXPECT_EQ(window.plate(4)->text(), QStringLiteral("京D44444"));
    ASSERT_EQ(window.records()->rowCount(), 1);
    EXPECT_EQ(window.records()->item(0, 1)->text(), QStringLiteral("A'B%1"));

    // No wait is needed after click(), which runs the handler before it returns. The callback
    // receives the button's own number 3, not the model index 2.
    window.gate(3)->click();
    EXPECT_EQ(gates, (std::vector<int>{3}));
}

// Follows a picture from the raised event through the showPicture callback into the picture view
// model, whose publish makes the window show its form.
TEST(OfflineWindows, ARecordsDoubleClickOpensTheWholePictureView) {
    ViewModel<OfflineView, OfflineEvent> view;
    LaneVideoRouter video;
    PictureViewModel pictures;
    std::vector<std::string> opened;
    TNHallForm window(view, video,
                      TNHallActions{.pictureView = &pictures, .showPicture = [&](const std::string& path) {
                                        opened.push_back(path);
                                        // What the engine's picture view does with an opening.
                                        PictureViewState& v = pictures.edit();
                                        v.imagePath = path;
                                        v.visible = true;
                                        ++v.showRevision;
                                        pictures.publish();
                                    }});
    view.raise({OfflineEvent::Kind::ShowPicture, "Result/京P12345_20260501083000.jpg"});
    TimageshowForm* shown = nullptr;
    // The form is searched for again on each turn, and null only means not yet: it need not exist
    // before the event has been handled.
    ASSERT_TRUE(screenUntil([&] {
        shown = window.findChild<TimageshowForm*>();
        return shown != nullptr && shown->isVisible();
    }));
    EXPECT_EQ(opened, (std::vector<std::string>{"Result/京P12345_20260501083000.jpg"}));
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("图片查看"));
    // Widgets are found by object name and class together, so renaming one in the form or changing
    // its type fails here.
    EXPECT_NE(shown->findChild<QLineEdit*>(QStringLiteral("plate")), nullptr);
    for (const char* label : {"intime", "outtime", "hour", "fee", "cartype", "expire"}) {
        EXPECT_NE(shown->findChild<QLabel*>(QString::fromLatin1(label)), nullptr) << label;
    }
    for (const char* button : {"feeok", "Panel2", "Panel1"}) {
        EXPECT_NE(shown->findChild<QPushButton*>(QString::fromLatin1(button)), nullptr) << button;
    }
}

// Delivers a frame from a foreign thread and expects the painting to follow on the screen's own
// thread, where widgets must be drawn.
TEST(OfflineWindows, VideoPanelPaintsFramesFromTheLibraryThread) {
    LaneVideoRouter video;
    LaneVideoPanel panel(2, video);
    panel.resize(40, 30);
    panel.show(); // a hidden panel keeps its frames without painting them
    // The router's handle for lane 2 points to a VideoSink, a callback together with the context
    // that must be passed back to it.
    const auto* sink = static_cast<const VideoSink*>(video.window(2));
    ASSERT_NE(sink, nullptr);
    const std::vector<std::uint32_t> pixels(4 * 3, 0xff336699u);
    // The numbers are width 4, height 3 and a row stride of 16 bytes, which is 4 pixels of 4
    // bytes.
    std::thread library([&] { sink->frame(sink->context, pixels.data(), 4, 3, 16); });
    // The thread has ended before the wait begins, so only the screen's queue can still bring the
    // frame to the panel.
    library.join();
    EXPECT_TRUE(screenUntil([&] { return panel.framesPainted() == 1; }));
}

TEST(OfflineWindows, MonthCardWindowShowsTheHintAndForwardsCellEdits) {
    ViewModel<MonthCardView> view;
    view.edit().plateInput = texts::kPlateHint;
    VipCard card;
    card.id = 3;
    card.plate = "京K00001";
    card.expire_time = "2027-01-01 00:00:00";
    view.edit().rows = {card};
    // Published before the window exists: the constructor has to show the current state by itself,
    // as no events are processed in this test.
    view.publish();
    std::vector<std::string> edits;
    std::vector<int> commands;
    TmonthcardForm window(view, MonthCardActions{
                                    .command = [&](int n) { commands.push_back(n); },
                                    .cellEdited =
                                        [&](int row, int column, const std::string& text) {
                                            edits.push_back(std::to_string(row) + ":" +
                                                            std::to_string(column) + ":" + text);
                                        },
                                });
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(texts::kMonthCardTitle));
    EXPECT_EQ(window.plateInput()->text(), QString::fromUtf8(texts::kPlateHint));
    ASSERT_EQ(window.grid()->rowCount(), 1);
    EXPECT_EQ(window.grid()->horizontalHeaderItem(3)->text(), QStringLiteral("过期时间"));
    EXPECT_FALSE(window.grid()->item(0, 0)->flags() & Qt::ItemIsEditable);
    // Changing the item stands in for typing into the cell. The expected "0:7:139" is row, column
    // and text, and being the sole entry it also proves that filling the grid was not reported as
    // an edit.
    window.grid()->item(0, 7)->setText(QStringLiteral("139"));
    EXPECT_EQ(edits, (std::vector<std::string>{"0:7:139"}));
    window.panel(5)->click();
    EXPECT_EQ(window.panel(5)->text(), QString::fromUtf8(texts::kDelete));
    // The panel's number is the command's number, so panel(5), captioned with the delete text,
    // sends 5.
    EXPECT_EQ(commands, (std::vector<int>{5}));
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    // Widgets need a living QApplication, so it is created before any test runs. It also takes
    // Qt's own options out of argv before the test library reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
