// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvel {

class Application;
class Database;
class TwebForm;

/// The demo without a display, played like a person at the booth would: it drives the program's
/// windows and the simulators (cars arriving at the simulated cameras, the driver paying online, a
/// cloud outage) and checks what each step should have caused: the cloud's requests, the barrier
/// pulses and board frames the simulated cameras saw, the rows of the local database. Each step
/// waits for its result with a time limit, never for a fixed time, so a loaded machine only makes
/// it slower. It runs on its own thread; the program's own threads never wait for it.
///
/// CORVEL_DEMO_SCENARIO picks the session: "booth" (the configuration tool, a lane registration,
/// the booth console and its roads), "families" (the camera families whose lanes run the other
/// way in the demo car park, after turning them round in the cloud) or "offline" (the offline
/// console with monthly cards). "lanes" only logs the console in and stands by until the program
/// ends: the kill rounds and the soak drive its cars from outside.
class DemoScript {
public:
    struct Settings {
        std::string scenario;
        std::string cloudBase;                  ///< the cloud simulator
        std::filesystem::path home;             ///< the demo folder (program and current folder)
        std::filesystem::path screenshotFolder; ///< where the PNGs go
        std::chrono::seconds stepLimit{45};
    };

    DemoScript(Application& program, Settings settings);
    ~DemoScript();
    DemoScript(const DemoScript&) = delete;
    DemoScript& operator=(const DemoScript&) = delete;

    /// Starts the steps; the program is asked to quit when they end, with exit code 1 when one failed.
    void start();
    /// Ends the steps (a step under way fails) and waits for the thread. The program's event loop
    /// has ended by then.
    void join();
    /// Whether a step failed. After join().
    bool failed() const { return m_failed != 0; }

private:
    struct Lane {
        int number = 0;
        std::string ip;
        std::string name;
        std::string sn;
        std::string model;
        std::string board;
        int action = 0;
    };
    struct Step {
        std::string title;
        std::function<std::string()> run; ///< the readable line; throws StepFailed
    };

    void play(const std::vector<Step>& steps);
    std::vector<Step> boothSteps();
    std::vector<Step> familySteps();
    std::vector<Step> offlineSteps();
    /// "lanes": the console logs in and stands by, for a driver outside the program.
    std::vector<Step> laneSteps();
    std::string standByStep();
    /// "startup": how long the tool window takes to come up and a console login to reach the
    /// console, for the start-up benchmark; it prints both and ends.
    std::vector<Step> startupSteps();
    std::string toolWindowUpStep();
    std::string timedConsoleLoginStep();
    /// waitFor, looking every few milliseconds: for steps whose time is the figure.
    void waitClosely(const std::string& what, const std::function<bool()>& condition);

    // The booth session.
    std::string searchStep();
    std::string registrationStep();
    std::string consoleLoginStep();
    std::string switchesStep();
    std::string passageStep(int lane, const std::string& plate);
    /// Waits for the exit pop-up of plate and gives its amount; cashRelease presses "现金放行".
    std::string exitPopup(const std::string& plate, bool cashRelease);
    std::string paidExitStep();
    std::string cashReleaseStep();
    std::string slowCloudStep();
    std::string outageStep();
    // The booth session's commands by hand.
    std::string webPagesStep();
    std::string spacesAndOwnerStep();
    std::string releaseCommandsStep();
    std::string recordSearchStep();
    std::string videoViewStep();
    std::string satelliteWindowsStep();
    std::string lookAlikeStep();
    std::string shiftReportStep();
    /// The shift reports' PDFs kept in the program folder so far.
    std::size_t shiftReportFiles() const;
    std::string shiftChangeStep();
    /// Leaves the program with "X"; the last step of its session.
    std::string leaveStep();
    // The families session.
    std::string turnLanesStep();
    // The offline session.
    std::string offlineLoginStep();
    std::string monthCardsStep();
    std::string offlineCardStep(const std::string& plate, bool opens);
    std::string cameraLostStep();
    // The link lights and the records window's charts (demo_health.cpp).
    std::string linkStripStep();
    std::string chartsStep();
    std::string offlineLinkStripStep();
    /// Shows the hover text of the light named light on window, takes the whole screen with it and
    /// gives the text ("" when the light is not there).
    std::string hoverShot(const std::string& window, const char* light, const std::string& name);
    /// The newest card of plate as the demo prints it ("" when it holds none).
    std::string vipCard(const std::string& plate);

    // Talking to the program.
    void onEngine(const std::function<void()>& fn);
    void onScreen(const std::function<void()>& fn);
    void pressLogin(const std::string& account, const std::string& password);
    void clickButton(const std::string& window, const std::string& button);
    /// The text of the label named label on window ("" when either is not there).
    std::string labelOn(const std::string& window, const char* label);
    /// Types text into an edit box as the attendant would (replacing what it held).
    void typeInto(const std::string& window, const std::string& edit, const std::string& text);
    /// Waits for a box whose text holds text ("" any), closes it with its first button and gives
    /// its text; boxes before it are closed too.
    std::string closeBox(const std::string& text);
    /// Closes every box on screen and waiting, printing each.
    void drainBoxes();
    /// The console's web page windows on screen. Screen thread.
    std::vector<TwebForm*> webPages();
    /// Waits for a question whose text holds text and answers it with the button captioned button.
    void answerBox(const std::string& text, const std::string& button);
    void screenshot(const std::string& window, const std::string& name);
    void waitFor(const std::string& what, const std::function<bool()>& condition,
                 std::chrono::seconds limit = {});

    // Talking to the simulators.
    nlohmann::json cloud(const std::string& method, const std::string& path, const std::string& body = {});
    nlohmann::json cameras(const std::string& method, const std::string& path, const std::string& body = {});
    nlohmann::json cloudRequestsSince(std::uint64_t seq);
    std::uint64_t cloudLogMark();
    /// The request to path whose body holds text, after mark; null when none came.
    nlohmann::json cloudRequest(std::uint64_t mark, const std::string& path, const std::string& text);
    /// Waits for that request and gives it.
    nlohmann::json awaitCloudRequest(std::uint64_t mark, const std::string& path,
                                     const std::string& text = {});
    void arrive(const std::string& ip, const std::string& plate);
    std::size_t barrierCount(const std::string& ip);
    std::string barrierCall(const std::string& ip);
    std::size_t frameCount(const std::string& ip);
    std::string framesSince(const std::string& ip, std::size_t from);
    void loadLanes();
    const Lane& lane(int n) const;
    int laneOf(const std::string& family, int action) const;

    // The local database, read on this thread through its own connection.
    Database& database();
    /// "direction status" of the newest passage of plate, "" when it has none.
    std::string record(const std::string& plate);
    bool opLogged(const std::string& op, const std::string& plate);
    int opLogCount(const std::string& op);

    Application& m_program;
    Settings m_settings;
    std::unique_ptr<Database> m_database;
    std::vector<Lane> m_lanes;
    int m_cameraPort = 0;
    int m_failed = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stopping{false};
};

} // namespace corvel
