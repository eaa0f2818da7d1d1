// SPDX-License-Identifier: GPL-3.0-or-later
// Scenario driver: the booth console window with eight lanes of live video at the simulated
// cameras' rate (ten 480 x 270 frames a second per lane, from eight threads of their own), on the
// offscreen platform. Prints how long the screen thread is held up while it paints them, how many
// frames it painted and dropped, and what laying out the lanes and publishing the console's view
// cost.
#include "console/shell/console_view.h"
#include "console/shell/lane_layout.h"
#include "devices/lane_video_router.h"
#include "devices/video_sink.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/common/lane_video_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <time.h>
#include <vector>

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using Us = std::chrono::duration<double, std::micro>;

constexpr int kLanes = 8;
constexpr int kFrameWidth = 480;
constexpr int kFrameHeight = 270;
constexpr auto kFrameEvery = std::chrono::milliseconds(100);
constexpr auto kRunFor = std::chrono::milliseconds(5000);
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double at(double q) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0
                              : values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    }
    void print(const char* what, const char* unit) {
        std::printf("%-52s n=%-6zu median %9.3f %s  p99 %9.3f %s  max %9.3f %s\n", what, values.size(),
                    at(0.5), unit, at(0.99), unit, at(1.0), unit);
    }
};

/// CPU time the calling thread has used.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Times every repaint of the window: the screen thread's whole work for the frames it paints
/// (the panels' paint events and the flush of the window), one sample per repaint.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || !measuring) {
            return QApplication::notify(receiver, event);
        }
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        repaint.add(Ms(Clock::now() - start).count());
        return handled;
    }
    bool measuring = false;
    Stats repaint;
};

ConsoleView eightLanes() {
    ConsoleView v;
    for (int n = 1; n <= kLanes; ++n) {
        v.lane[n] = "车道" + std::to_string(n);
        v.ip[n] = "127.0.0." + std::to_string(100 + n);
        v.action[n] = n % 2 == 0 ? "出场" : "入场";
        v.edtPlate[n] = "京A1234" + std::to_string(n);
        v.fee[n] = "应收 5.00 元";
        v.TreeView1.push_back({v.lane[n], v.ip[n]});
    }
    auto rows = std::make_shared<std::vector<InOutRecord>>(500);
    for (std::size_t i = 0; i < rows->size(); ++i) {
        (*rows)[i].id = static_cast<long long>(i + 1);
        (*rows)[i].plate = "京B" + std::to_string(10000 + i);
        (*rows)[i].create_time = "2024-03-09 07:05:02";
    }
    v.DBGrid1 = rows;
    v.layout = LayoutLanes(8, kScreenWidth, kScreenHeight);
    v.topBar = placeTopBar(kScreenWidth);
    v.visible = true;
    v.showRevision = 1;
    return v;
}

/// One simulated camera: a moving picture into the lane's sink at the simulators' rate.
void feed(VideoSink* sink, int lane, const std::atomic<bool>& stop, std::atomic<long>& sent) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    auto next = Clock::now();
    for (int tick = 0; !stop; ++tick) {
        for (int y = 0; y < kFrameHeight; ++y) {
            for (int x = 0; x < kFrameWidth; ++x) {
                const auto shade = static_cast<std::uint32_t>((x + tick * 8 + lane * 30) & 0xff);
                pixels[static_cast<std::size_t>(y) * kFrameWidth + static_cast<std::size_t>(x)] =
                    0xff000000u | (shade << 16) | (static_cast<std::uint32_t>(y & 0xff) << 8) | 0x40u;
            }
        }
        sink->frame(sink->context, pixels.data(), kFrameWidth, kFrameHeight, kFrameWidth * 4);
        ++sent;
        next += kFrameEvery;
        std::this_thread::sleep_until(next);
    }
}

void benchLayoutAndPublish() {
    Stats layout;
    for (int i = 0; i < 20000; ++i) {
        const auto start = Clock::now();
        volatile int w = LayoutLanes(8, kScreenWidth, kScreenHeight).w;
        (void)w;
        layout.add(Us(Clock::now() - start).count());
    }
    layout.print("LayoutLanes(8) for 1920 x 1080", "us");

    ConsoleViewModel view;
    view.edit() = eightLanes();
    std::atomic<int> wakeUps{0};
    view.setListener([&] { ++wakeUps; });
    Stats publish;
    for (int i = 0; i < 20000; ++i) {
        view.edit().fee[1 + i % kLanes] = "应收 " + std::to_string(i % 100) + ".00 元";
        const auto start = Clock::now();
        view.publish();
        publish.add(Us(Clock::now() - start).count());
        (void)view.take(); // the screen's side, so every publish wakes it again
    }
    publish.print("console view publish, eight lanes + 500 grid rows", "us");
}

int run(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TimedApplication app(argc, argv);
    benchLayoutAndPublish();

    ConsoleViewModel view;
    LaneVideoRouter router;
    TqymhallForm form(view, router, {});
    view.edit() = eightLanes();
    view.publish();
    form.resize(kScreenWidth, kScreenHeight);
    QElapsedTimer shown;
    shown.start();
    while (!form.isVisible() && shown.elapsed() < 5000) {
        QApplication::processEvents();
    }
    // The window's first whole paint (every control, the grid's rows) is once, not per frame.
    const auto firstStart = Clock::now();
    form.repaint();
    QApplication::processEvents();
    std::printf("first paint of the whole window                      %9.3f ms\n",
                Ms(Clock::now() - firstStart).count());

    // The screen thread: a 2 ms tick whose gaps beyond 2 ms are the stalls a person would feel.
    // On a loaded machine a gap also holds the time the thread waited for a core; the thread's
    // own CPU time in the gap is the part its work is to blame for.
    Stats stall;
    Stats stallWork;
    auto last = Clock::now();
    double lastCpu = threadCpuMs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const auto now = Clock::now();
        const double cpu = threadCpuMs();
        stall.add(std::max(0.0, Ms(now - last).count() - 2.0));
        stallWork.add(std::max(0.0, std::min(cpu - lastCpu, Ms(now - last).count()) - 2.0));
        last = now;
        lastCpu = cpu;
    });
    tick.start(2);

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> cameras;
    for (int lane = 1; lane <= kLanes; ++lane) {
        cameras.emplace_back(feed, static_cast<VideoSink*>(router.window(lane)), lane, std::cref(stop),
                             std::ref(sent));
    }
    QTimer::singleShot(kRunFor, &app, [&] { app.quit(); });
    last = Clock::now();
    lastCpu = threadCpuMs();
    app.measuring = true;
    app.exec();
    app.measuring = false;
    stop = true;
    for (auto& camera : cameras) {
        camera.join();
    }

    std::uint64_t painted = 0;
    for (int lane = 1; lane <= kLanes; ++lane) {
        painted += form.videoPanel(lane)->framesPainted();
    }
    std::printf("eight lanes x %d fps of %dx%d for %lld ms: %ld frames sent, %llu painted (%.1f%%)\n",
                static_cast<int>(1000 / kFrameEvery.count()), kFrameWidth, kFrameHeight,
                static_cast<long long>(kRunFor.count()), sent.load(),
                static_cast<unsigned long long>(painted),
                sent ? 100.0 * static_cast<double>(painted) / static_cast<double>(sent.load()) : 0.0);
    app.repaint.print("screen thread per repaint (panels painted + flush)", "ms");
    stall.print("screen thread stall beyond its 2 ms tick", "ms");
    stallWork.print("  of which the screen thread's own work (CPU time)", "ms");
    std::printf("budget: 16 ms\n");
    return 0;
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    return corvel::run(argc, argv);
}
