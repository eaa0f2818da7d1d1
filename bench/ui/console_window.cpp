// SPDX-License-Identifier: GPL-3.0-or-later
// Scenario driver: the booth console window with eight lanes of live video from the simulated
// cameras, on the offscreen platform, at the simulators' default (480 x 270, 10 a second) and at
// real lane cameras' sizes (1280 x 720 and 1920 x 1080, 25 a second), the sizes given to the
// simulators by a site file as a booth's would. For each it prints the CPU time per frame on the
// cameras' threads and on the screen thread, frames painted and dropped per lane, how long the
// screen thread is held up, and the program's CPU share with the simulators' own drawing left out;
// and, as the floor, what a plain copy of the same bytes costs. Also what laying out the lanes and
// publishing the console's view cost.
#include "bench_figure.h"
#include "console/shell/console_view.h"
#include "console/shell/lane_layout.h"
#include "devices/lane_video_router.h"
#include "devices/sim/site_file.h"
#include "devices/sim/video_feed.h"
#include "devices/video_sink.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/common/lane_video_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using Us = std::chrono::duration<double, std::micro>;

constexpr int kLanes = 8;
constexpr auto kWarmUp = std::chrono::milliseconds(1000);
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

/// CPU time the whole process has used.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

/// Stands between a simulated camera and the lane's sink on the camera's thread: times the
/// console's part of every frame (the sink) apart from the simulator's own work between frames.
struct LaneTap {
    VideoSink inner{};
    std::atomic<bool> measuring{false};
    // Only the camera's thread writes these; they are read once the camera has stopped.
    std::vector<double> sinkCpuMs;
    double simulatorCpuMs = 0;
    double lastLeft = -1;
    long frames = 0;

    static void frame(void* context, const std::uint32_t* pixels, int width, int height, int bytesPerLine) {
        auto* tap = static_cast<LaneTap*>(context);
        const double entered = threadCpuMs();
        tap->inner.frame(tap->inner.context, pixels, width, height, bytesPerLine);
        const double left = threadCpuMs();
        if (tap->measuring) {
            tap->sinkCpuMs.push_back(left - entered);
            if (tap->lastLeft >= 0) {
                tap->simulatorCpuMs += entered - tap->lastLeft;
            }
            ++tap->frames;
        }
        tap->lastLeft = left;
    }
};

struct VideoCase {
    int width;
    int height;
    int fps;
};

/// The floor: one frame's bytes copied from a frame no cache holds any more, per frame.
double memcpyFloorMs(const VideoCase& video) {
    const std::size_t bytes =
        static_cast<std::size_t>(video.width) * static_cast<std::size_t>(video.height) * 4;
    std::vector<std::vector<std::uint8_t>> sources(8, std::vector<std::uint8_t>(bytes, 0x5a));
    std::vector<std::uint8_t> target(bytes);
    Stats copies;
    for (int i = 0; i < 80; ++i) {
        const double start = threadCpuMs();
        std::memcpy(target.data(), sources[static_cast<std::size_t>(i) % sources.size()].data(), bytes);
        copies.add(threadCpuMs() - start);
    }
    volatile std::uint8_t keep = target[bytes / 2];
    (void)keep;
    return copies.at(0.5);
}

std::string siteText(const VideoCase& video) {
    std::string text = "{\"cameras\":[";
    for (int lane = 1; lane <= kLanes; ++lane) {
        text += (lane > 1 ? "," : "") + std::string("{\"ip\":\"127.0.0.") + std::to_string(100 + lane) +
                "\",\"videoWidth\":" + std::to_string(video.width) +
                ",\"videoHeight\":" + std::to_string(video.height) +
                ",\"videoFps\":" + std::to_string(video.fps) + "}";
    }
    return text + "]}";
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

void playVideo(TimedApplication& app, TqymhallForm& form, LaneVideoRouter& router, const VideoCase& video) {
    std::string error;
    const auto site = camsim::parseSiteFile(siteText(video), ".", error);
    if (!site) {
        std::printf("site file refused: %s\n", error.c_str());
        return;
    }
    char label[64];
    std::snprintf(label, sizeof label, "8 lanes %dx%d at %d fps", video.width, video.height, video.fps);
    std::printf("\n== %s (frames from the camera simulators, looped)\n", label);

    // The screen thread: a 2 ms tick whose gaps beyond 2 ms are the stalls a person would feel.
    // On a loaded machine a gap also holds the time the thread waited for a core; the thread's
    // own CPU time in the gap is the part its work is to blame for.
    Stats stall;
    Stats stallWork;
    auto last = Clock::now();
    double lastCpu = threadCpuMs();
    bool measuring = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const auto now = Clock::now();
        const double cpu = threadCpuMs();
        if (measuring) {
            stall.add(std::max(0.0, Ms(now - last).count() - 2.0));
            stallWork.add(std::max(0.0, std::min(cpu - lastCpu, Ms(now - last).count()) - 2.0));
        }
        last = now;
        lastCpu = cpu;
    });
    tick.start(2);

    std::vector<std::unique_ptr<LaneTap>> taps;
    std::vector<std::unique_ptr<camsim::VideoFeed>> cameras;
    for (int lane = 1; lane <= kLanes; ++lane) {
        const camsim::SimCamera& camera = site->cameras[static_cast<std::size_t>(lane - 1)];
        auto tap = std::make_unique<LaneTap>();
        tap->inner = *static_cast<VideoSink*>(router.window(lane));
        cameras.push_back(std::make_unique<camsim::VideoFeed>(
            camera.ip, VideoSink{&LaneTap::frame, tap.get()},
            camsim::VideoFormat{camera.videoWidth, camera.videoHeight, camera.videoFps}));
        taps.push_back(std::move(tap));
    }
    // The loops are drawn during the first second; the figures are taken after it.
    // A loop of our own: the application's would tell the window the program is quitting.
    QEventLoop warmUp;
    QTimer::singleShot(kWarmUp, &warmUp, &QEventLoop::quit);
    warmUp.exec();

    std::vector<std::uint64_t> paintedBefore;
    for (int lane = 1; lane <= kLanes; ++lane) {
        paintedBefore.push_back(form.videoPanel(lane)->framesPainted());
    }
    app.repaint.values.clear();
    for (auto& tap : taps) {
        tap->measuring = true;
    }
    const auto started = Clock::now();
    const double processStart = processCpuMs();
    const double screenStart = threadCpuMs();
    last = Clock::now();
    lastCpu = threadCpuMs();
    measuring = true;
    QEventLoop run;
    QTimer::singleShot(kRunFor, &run, &QEventLoop::quit);
    app.measuring = true;
    run.exec();
    app.measuring = false;
    measuring = false;
    for (auto& tap : taps) {
        tap->measuring = false;
    }
    const double screenCpu = threadCpuMs() - screenStart;
    // To look at what was painted: CORVEL_BENCH_SCREENSHOTS names a folder for a picture per size.
    if (const QString folder = qEnvironmentVariable("CORVEL_BENCH_SCREENSHOTS"); !folder.isEmpty()) {
        form.grab().save(folder + QStringLiteral("/console-%1x%2.png").arg(video.width).arg(video.height));
    }
    const double processCpu = processCpuMs() - processStart;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    cameras.clear();
    tick.stop();
    QApplication::processEvents(); // repaints asked for by the last frames

    Stats sinkCpu;
    double simulatorCpu = 0;
    long sent = 0;
    long dropped = 0;
    std::uint64_t painted = 0;
    double slowestLane = 1e9;
    for (int lane = 1; lane <= kLanes; ++lane) {
        const LaneTap& tap = *taps[static_cast<std::size_t>(lane - 1)];
        for (double v : tap.sinkCpuMs) {
            sinkCpu.add(v);
        }
        simulatorCpu += tap.simulatorCpuMs;
        const std::uint64_t lanePainted =
            form.videoPanel(lane)->framesPainted() - paintedBefore[static_cast<std::size_t>(lane - 1)];
        const long laneDropped = std::max(0L, tap.frames - static_cast<long>(lanePainted));
        std::printf("lane %d: %ld frames sent, %llu painted (%.1f a second), %ld dropped\n", lane, tap.frames,
                    static_cast<unsigned long long>(lanePainted), static_cast<double>(lanePainted) / seconds,
                    laneDropped);
        sent += tap.frames;
        dropped += laneDropped;
        painted += lanePainted;
        slowestLane = std::min(slowestLane, static_cast<double>(lanePainted) / seconds);
    }
    const double floorMs = memcpyFloorMs(video);
    const double screenPerFrame = painted ? screenCpu / static_cast<double>(painted) : 0;
    const double cores = (processCpu - simulatorCpu) / (seconds * 1e3);
    const double floorCores = floorMs * static_cast<double>(sent) / (seconds * 1e3);
    std::printf("%ld frames sent, %llu painted (%.1f%%), over %.1f s\n", sent,
                static_cast<unsigned long long>(painted),
                sent ? 100.0 * static_cast<double>(painted) / static_cast<double>(sent) : 0.0, seconds);
    sinkCpu.print("camera thread CPU per frame (the console's sink)", "ms");
    app.repaint.print("screen thread per repaint (panels painted + flush)", "ms");
    std::printf("screen thread CPU per painted frame %.3f ms (%.0f ms of CPU in all)\n", screenPerFrame,
                screenCpu);
    stall.print("screen thread stall beyond its 2 ms tick", "ms");
    stallWork.print("  of which the screen thread's own work (CPU time)", "ms");
    std::printf("program CPU %.2f cores (process %.0f ms, simulators' own drawing %.0f ms left out)\n", cores,
                processCpu, simulatorCpu);
    std::printf("floor: memcpy of one frame %.3f ms, %.2f cores at this rate\n", floorMs, floorCores);

    const std::string name = label;
    using bench::comparedWith;
    bench::printFigure(name + ": camera thread CPU per frame (median)", "-",
                       bench::withUnit(sinkCpu.at(0.5), "ms", 3),
                       comparedWith("memcpy", sinkCpu.at(0.5), floorMs, "ms"));
    bench::printFigure(name + ": screen thread CPU per painted frame", "-",
                       bench::withUnit(screenPerFrame, "ms", 3),
                       comparedWith("memcpy", screenPerFrame, floorMs, "ms"));
    bench::printFigure(name + ": frames painted / sent", "-",
                       std::to_string(painted) + " / " + std::to_string(sent) + " (" +
                           std::to_string(dropped) + " dropped)");
    // Ten a second is the budget for real cameras' rates; a 10 fps camera can only paint what it sends.
    const bool realRate = video.fps > 10;
    bench::printFigure(name + ": slowest lane's painted frames a second", realRate ? ">= 10 /s" : "-",
                       bench::withUnit(slowestLane, "/s", 1), "-",
                       realRate ? bench::verdict(slowestLane >= 10) : bench::Verdict::none);
    // Against the budget: what the screen thread's own work held it up. The whole gap, which on a
    // shared machine also holds waiting for a core, is shown beside it.
    bench::printFigure(name + ": screen thread worst stall, own work", "16 ms",
                       bench::withUnit(stallWork.at(1.0), "ms"),
                       "whole gap with waiting for a core " + bench::withUnit(stall.at(1.0), "ms"),
                       bench::verdict(stallWork.at(1.0) <= 16));
    bench::printFigure(name + ": program CPU, simulators left out", "1 core", bench::withUnit(cores, "cores"),
                       comparedWith("memcpy", cores, floorCores, "cores"), bench::verdict(cores < 1.0));
}

int run(int argc, char** argv) {
    // A booth's 1920 x 1080 screen: the offscreen platform's own is 800 x 600, where the window
    // is cut down to 800 wide and the lanes on the right are never painted.
    const auto screenFile = std::filesystem::temp_directory_path() /
                            ("corvel-bench-screen-" + std::to_string(::getpid()) + ".json");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::ofstream(screenFile) << R"({"screens":[{"name":"booth","x":0,"y":0,"width":)" << kScreenWidth
                                  << R"(,"height":)" << kScreenHeight
                                  << R"(,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile.string()).c_str());
    }
    TimedApplication app(argc, argv);
    std::error_code ignored;
    std::filesystem::remove(screenFile, ignored);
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
    std::printf("window %d x %d\n", form.width(), form.height());
    std::printf("first paint of the whole window                      %9.3f ms\n",
                Ms(Clock::now() - firstStart).count());

    for (const VideoCase& video :
         {VideoCase{480, 270, 10}, VideoCase{1280, 720, 25}, VideoCase{1920, 1080, 25}}) {
        playVideo(app, form, router, video);
    }
    return 0;
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    return corvel::run(argc, argv);
}
