// SPDX-License-Identifier: GPL-3.0-or-later
// Scenario driver: eight lanes on one engine while the cloud holds lane 1's requests for 10 s.
// Prints how long the other lanes' events take, how late the engine's timers fire, how long the
// screen thread is ever held up, and what awaiting a request costs against blocking on it: once
// with a new connection per request (the old way) and once with the program's client, which keeps
// its connections.
#include "bench_figure.h"

#include "app/engine_loop.h"
#include "app/prompter.h"
#include "app/strand.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "cloud/cloud_transport.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"
#include "cloudsim/cloud_sim.h"
#include "ui/common/view_binding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Lanes are numbered from 1 to kLanes; the arrays and the strand vector are indexed by lane - 1.
constexpr int kLanes = 8;
// Has to outlast the measured stretch, kRunFor plus the 500 ms tail in lanes(), or lane 1's reply
// could arrive before the check that it is still waiting.
constexpr auto kHeldFor = std::chrono::milliseconds(10000);
constexpr auto kRunFor = std::chrono::milliseconds(3000);
constexpr auto kEventEvery = std::chrono::milliseconds(20);
constexpr auto kTimerEvery = std::chrono::milliseconds(100);
// Shared by the fault and the request URLs, so that the hold applies to the path the lanes really
// post to.
const std::string kPath = "/parkinglot/login";

class SilentPrompter : public Prompter {
public:
    void message(const std::string&) override {}
    void notice(const std::string&, const std::string&) override {}
    void error(const std::string&) override {}
    // Answers inside the call, so no question can leave a lane waiting for a person. The answer is
    // the number of buttons: a question with two buttons gets 2.
    void ask(const Question& q, Answer answer) override { answer(q.buttons.size()); }
};

// What the lanes publish: lane n writes only slot n - 1 of each array, from its own laneEvent.
struct LanesView {
    std::array<std::string, kLanes> plate;
    std::array<int, kLanes> events{};
};

// Holds no lock of its own: whoever adds from more than one place has to guard it, as laneEvent
// does with statsMutex.
struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    // Takes q from 0 to 1 and sorts the values in place, so their arrival order is lost. The index
    // is rounded down: with 100 values, 0.99 * 99 = 98.01 gives index 98, the second largest, and
    // 1.0 gives the maximum. Without values the result is 0.
    double at(double q) {
        if (values.empty()) {
            return 0;
        }
        std::sort(values.begin(), values.end());
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    }
    void print(const char* what) {
        std::printf("%-44s n=%-5zu median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", what, values.size(),
                    at(0.5), at(0.99), at(1.0));
    }
};

// One car on one lane: send the report, await the reply, show the plate. The coroutine outlives
// the call that made it, so url is taken by value, while the objects taken by reference must live
// until the task has ended or been destroyed. The time posted comes from the caller, so that
// waiting behind the lane's earlier car is counted.
Task<void> laneEvent(CloudTransport& cloud, std::string url, int lane, int n, Clock::time_point posted,
                     ViewModel<LanesView>& view, std::mutex& statsMutex, Stats& total, Stats& engineOnly,
                     Stats& queued) {
    const auto started = Clock::now();
    const std::string body = R"({"account":"LANE)" + std::to_string(lane) + R"(","password":"x"})";
    const auto asked = Clock::now();
    // The task is suspended here and the engine is free for the other lanes; a blocking call in
    // this place would let lane 1's hold stop them all.
    const std::string reply = co_await cloud.HttpRequest(url, body, 15000);
    const auto answered = Clock::now();
    auto& v = view.edit();
    // An empty reply is shown by a question mark: n = 7 gives "京A10007" with a reply and
    // "京A10007?" without one.
    v.plate[static_cast<std::size_t>(lane - 1)] =
        "京A" + std::to_string(10000 + n) + (reply.empty() ? "?" : "");
    ++v.events[static_cast<std::size_t>(lane - 1)];
    view.publish();
    const auto done = Clock::now();
    // Lane 1's time is the hold itself and would swamp the figures of the lanes being judged.
    if (lane != 1) {
        std::lock_guard lock(statsMutex);
        total.add(Ms(done - posted).count());
        // Adds the stretches before and after the await and leaves the reply's wait out: 0.02 ms
        // before and 0.03 ms after count as 0.05 ms.
        engineOnly.add(Ms((asked - started) + (done - answered)).count());
        queued.add(Ms(started - posted).count());
    }
}

// n must not be 0. The division is in floating point: 450 ms over 300 requests gives 1.5 ms.
double perRequestMs(Clock::duration d, int n) {
    return Ms(d).count() / n;
}

/// The old way, for comparison: a new connection for every request, closed after it.
class ConnectionPerRequest final : public HttpClient {
public:
    // The global set-up is done here, before lanes() creates the worker pool whose threads will
    // use libcurl.
    ConnectionPerRequest() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    // Handle, header list and outcome are all local, so several workers can be inside this method
    // at once without sharing anything.
    HttpOutcome send(const HttpCall& call) override {
        HttpOutcome outcome;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // This closes the connection after the transfer, and the next option refuses an existing
        // one before it; both belong to the cost being compared.
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        // Keeps libcurl from using signals for its timeouts, which do not suit a process with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // The option is read from a variable argument list as a long, hence the cast; the wrong
        // width would be undefined behaviour.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeoutMs));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ConnectionPerRequest::collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &outcome.body);
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/html");
        // A call with a body becomes a POST, because setting the post fields selects that method;
        // one without a body stays a GET and does not use the header list.
        if (!call.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
            // libcurl keeps only the pointer. The body belongs to the caller's HttpCall, which
            // outlives the transfer below, and its length was given explicitly, so no terminating
            // zero is looked for.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        }
        outcome.kind =
            curl_easy_perform(curl) == CURLE_OK ? HttpOutcome::Kind::Ok : HttpOutcome::Kind::Failed;
        curl_easy_cleanup(curl);
        // The handle refers to this list without copying it, so the list is freed after the
        // handle.
        curl_slist_free_all(headers);
        return outcome;
    }

private:
    // Called once per piece of the reply, so it appends. Returning anything but the number of
    // bytes offered would make libcurl abort the transfer.
    static std::size_t collect(char* data, std::size_t size, std::size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    }
};

// The defaults are also the result when the simulator cannot start; lane1Waiting is then false and
// run() returns 1.
struct LanesFigures {
    double p99 = 0;
    double awaitedRatio = 0;
    std::uint64_t connections = 0;
    bool lane1Waiting = false;
};

// Measures one client from start to end: first the lanes under load with the screen's event loop
// running, then the cost of single requests, then the teardown. Simulator, engine and workers are
// new in each call; the HTTP client comes from the caller.
LanesFigures lanes(QCoreApplication& app, const char* title, HttpClient& http) {
    cloudsim::CloudSim sim;
    if (!sim.start()) {
        std::fprintf(stderr, "cannot start the cloud simulator\n");
        return {};
    }
    cloudsim::Fault hold;
    hold.path = kPath;
    // laneEvent writes the lane number straight after "LANE" in the account, so this text picks
    // out lane 1 only while there are fewer than ten lanes; "LANE10" would contain it too.
    hold.match = "LANE1";
    hold.kind = cloudsim::FaultKind::Delay;
    hold.delayMs = static_cast<int>(kHeldFor.count());
    sim.setFault(hold);
    const std::string url = sim.baseUrl() + kPath + "?from=pc";

    const auto folder =
        std::filesystem::temp_directory_path() / ("bench-lanes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SilentPrompter prompter;
    DebugLog debugLog(folder);
    EngineLoop engine;
    WorkerPool workers(12);
    CloudTransport cloud(http, workers, prompter, debugLog, nullptr);
    ViewModel<LanesView> view;
    QObject screen;
    std::atomic<int> renders{0};
    auto binding = bindViewModel(&screen, view, [&](const LanesView&) { ++renders; });

    std::mutex statsMutex;
    Stats total;
    Stats engineOnly;
    Stats queued;
    Stats timerLate;
    Stats screenStall;

    // The screen thread: a 2 ms tick whose gaps beyond 2 ms are the stalls a person would feel.
    QElapsedTimer since;
    since.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &screen, [&] {
        // The gap runs from tick to tick: 7.5 ms counts as a stall of 5.5 ms, and 1.9 ms counts as
        // 0.
        const double gap = static_cast<double>(since.nsecsElapsed()) / 1e6;
        since.restart();
        screenStall.add(std::max(0.0, gap - 2.0));
    });
    tick.start(2);

    std::vector<std::unique_ptr<Strand>> lanes;
    // The strands are made on the engine, and they are cleared there as well at the end.
    engine.invoke([&] {
        for (int i = 0; i < kLanes; ++i) {
            lanes.push_back(std::make_unique<Strand>(engine));
        }
    });
    const auto start = Clock::now();
    int ticks = 0;
    engine.invoke([&] {
        engine.startTimer(kTimerEvery, [&] {
            ++ticks;
            // Each tick is compared with a fixed schedule from start, so lateness does not reset:
            // the third tick is due at 300 ms, and at 304 ms it is 4 ms late.
            timerLate.add(Ms(Clock::now() - (start + ticks * kTimerEvery)).count());
        });
    });
    // Lane 1's car: its report hangs for the whole run.
    lanes[0]->post([&, posted = Clock::now()] {
        return laneEvent(cloud, url, 1, 0, posted, view, statsMutex, total, engineOnly, queued);
    });
    // The other lanes' cars arrive every 20 ms, from the cameras' threads.
    std::thread cameras([&] {
        int n = 0;
        // The sleep follows the posting, so a round takes at least 20 ms: at most 150 rounds in 3
        // s, or 1050 events over seven lanes.
        while (Clock::now() - start < kRunFor) {
            for (int lane = 2; lane <= kLanes; ++lane) {
                const auto posted = Clock::now();
                // lane, n and posted are copied because the loops move on before the strand gets
                // to this event.
                lanes[static_cast<std::size_t>(lane - 1)]->post([&, lane, n, posted] {
                    return laneEvent(cloud, url, lane, n, posted, view, statsMutex, total, engineOnly,
                                     queued);
                });
            }
            ++n;
            std::this_thread::sleep_for(kEventEvery);
        }
    });
    // The extra 500 ms gives the last cars time to finish before the figures are read.
    QTimer::singleShot(kRunFor + std::chrono::milliseconds(500), &app, [&] { app.quit(); });
    app.exec();
    tick.stop();
    cameras.join();
    LanesFigures figures;
    // The empty call goes through the engine first; if the engine refuses it, the answer is false.
    // One pending event is lane 1's only car.
    figures.lane1Waiting = engine.invoke([&] {}) && lanes[0]->pending() == 1;
    figures.p99 = total.at(0.99);
    // Read before the cost measurement below, whose 600 requests would otherwise be counted too.
    figures.connections = sim.connectionsAccepted();

    std::printf("%s\n", title);
    std::printf("lanes 2-8 while lane 1's report is held %lld s by the cloud:\n",
                static_cast<long long>(kHeldFor.count() / 1000));
    total.print("  event, posted to done (cloud answer in)");
    engineOnly.print("  event, the engine's own work");
    queued.print("  event, waiting behind its lane's last car");
    timerLate.print("  engine timer, lateness");
    screenStall.print("  screen thread, stall beyond its 2 ms tick");
    std::printf("  lane 1 still waiting for its reply: %s; renders %d; connections the cloud accepted %llu\n",
                figures.lane1Waiting ? "yes" : "NO", renders.load(),
                static_cast<unsigned long long>(figures.connections));

    // What awaiting costs: the same requests, blocking the engine vs awaited by a task.
    sim.clearFaults();
    constexpr int kRequests = 300;
    const std::string fast = sim.baseUrl() + kPath + "?from=pc";
    const std::string body = R"({"account":"cost","password":"x"})";
    Clock::duration blocking{};
    // Runs on the engine thread itself, which can do nothing else until all the requests are
    // answered.
    engine.invoke([&] {
        const auto t = Clock::now();
        for (int i = 0; i < kRequests; ++i) {
            (void)http.send({fast, body, 10000});
        }
        blocking = Clock::now() - t;
    });
    std::promise<Clock::duration> awaitedDone;
    TaskScope scope;
    engine.invoke([&] {
        // The lambda captures nothing and gets everything as parameters: those live in the
        // coroutine's frame, whereas captures would vanish with the temporary lambda while the
        // task is still suspended.
        scope.spawn(engine,
                    [](CloudTransport& c, std::string u, std::string b,
                       std::promise<Clock::duration>& out) -> Task<void> {
                        const auto t = Clock::now();
                        for (int i = 0; i < kRequests; ++i) {
                            co_await c.HttpRequest(u, b, 10000);
                        }
                        out.set_value(Clock::now() - t);
                    }(cloud, fast, body, awaitedDone));
    });
    const auto awaited = awaitedDone.get_future().get();
    // Above 1 means awaiting is dearer: 75 ms awaited against 60 ms blocking gives 1.25.
    figures.awaitedRatio = Ms(awaited).count() / Ms(blocking).count();
    std::printf("loopback request, %d in a row: blocking %.3f ms, awaited %.3f ms each; ratio %.2f\n",
                kRequests, perRequestMs(blocking, kRequests), perRequestMs(awaited, kRequests),
                figures.awaitedRatio);

    binding.reset();
    // Lane 1's task may still be suspended and refers to the view and the figures of this
    // function, so it is dropped on the engine, before the engine stops and those locals go.
    engine.invoke([&] {
        scope.cancelAll();
        lanes.clear();
    });
    engine.stop();
    workers.stop(std::chrono::milliseconds(100));
    std::filesystem::remove_all(folder);
    // The held request keeps the simulator's handler busy until its 10 s are up.
    sim.stop();
    return figures;
}

int run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ConnectionPerRequest oldWay;
    const LanesFigures before = lanes(app, "the old way: a new connection for every request", oldWay);
    CurlHttpClient http;
    const LanesFigures after = lanes(app, "kept connections (the program's client):", http);
    using bench::comparedWith;
    bench::printFigure("lanes 2-8 event p99 while lane 1 hangs", "50 ms", bench::withUnit(after.p99, "ms"),
                       comparedWith("old way", after.p99, before.p99, "ms"), bench::verdict(after.p99 <= 50));
    bench::printFigure("loopback request awaited/blocking", "-", bench::withUnit(after.awaitedRatio, "", 2),
                       comparedWith("old way", after.awaitedRatio, before.awaitedRatio, ""));
    bench::printFigure("connections the cloud accepted during the lanes run", "-",
                       std::to_string(after.connections),
                       comparedWith("old way", static_cast<double>(after.connections),
                                    static_cast<double>(before.connections), ""));
    // Only the hold decides the exit code: if lane 1 was not waiting in both runs, the figures
    // prove nothing. A missed 50 ms budget shows in the verdict alone.
    return before.lane1Waiting && after.lane1Waiting ? 0 : 1;
}

} // namespace
} // namespace corvel

int main(int argc, char** argv) {
    return corvel::run(argc, argv);
}
