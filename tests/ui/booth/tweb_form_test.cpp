// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/booth/tweb_form.h"

#include "cloudsim/cloud_sim.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <cstdlib>
#include <optional>

namespace corvel {
namespace {

/// Runs the screen's events until done() or the time limit; false when the limit came first.
template <typename Done> bool processUntil(Done done, int limitMs = 30000) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        // The limit is looked at only after done() has said no, so a condition that comes true in
        // the last pass counts as met even if that pass overran limitMs.
        if (guard.elapsed() > limitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(TwebForm, NavigatesToItsAddressWhenShownAndKeepsRoomBelowTheBrowser) {
    cloudsim::CloudSim sim;
    ASSERT_TRUE(sim.start());
    TwebForm window;
    window.setUrl(sim.baseUrl() + "/");
    // Stays empty until the signal arrives, which keeps "not finished yet" apart from "finished
    // with a failure". The wait ends on either outcome, and the check of *loaded then tells them
    // apart.
    std::optional<bool> loaded;
    QObject::connect(window.WebBrowser1(), &QWebEngineView::loadFinished, &window,
                     [&loaded](bool ok) { loaded = ok; });
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(processUntil([&] { return loaded.has_value(); })) << "the page never finished loading";
    EXPECT_TRUE(*loaded);
    EXPECT_EQ(window.WebBrowser1()->url().toString().toStdString(), sim.baseUrl() + "/");
    // Of the 600 pixels of height the browser takes 570, which leaves a strip of 600 - 570 = 30
    // pixels under it across the full width.
    EXPECT_EQ(window.WebBrowser1()->geometry(), QRect(0, 0, 800, 570));
    sim.stop();
}

TEST(TwebForm, TheAssistantPageIsANarrowDialogOnTop) {
    TwebForm window;
    // The left edge handed over is 1366 - 450 = 916, and x() must give it back unchanged.
    window.placeAsAssistant({1366 - 450, 400});
    EXPECT_EQ(window.x(), 916);
    EXPECT_EQ(window.width(), 400);
    EXPECT_EQ(window.WebBrowser1()->width(), 400);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.windowType(), Qt::Dialog);
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    // Chromium's sandbox and GPU process are not available under the offscreen platform.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // Qt wants this attribute set before the application object exists, so it cannot move below
    // the next line.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Both tests share this one application. It takes Qt's own options out of argc and argv first,
    // then GoogleTest takes its own.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
