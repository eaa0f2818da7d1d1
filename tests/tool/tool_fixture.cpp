// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_fixture.h"

#include "cloud/json_writer.h"
#include "platform/digest.h"
#include "support/build_paths.h"

#include <QGuiApplication>

namespace corvel::test {
namespace {

// Sets up the surroundings of the tool tests and the helpers that drive the tool in them. SetUp
// loads the simulated cameras, starts the cloud simulator and the generator page and opens the
// camera libraries; makeTool then builds the tool on top, and a test goes on with searchFor,
// choose and command. Engine tasks run only when the test pumps the manual scheduler, so the
// helpers that wait for the tool do so through pumpUntil. The simulated camera network is shared
// by all tests of the process, which is why TearDown loads an empty site.
std::filesystem::path libraryFolder() {
    return camsimFolder();
}

// The account has to match the one InstantLogin sends, and the id is the car park number that the
// registration tests expect in their bodies.
nlohmann::json cloudSeed() {
    return nlohmann::json::parse(R"({
  "parkinglots": [
    {"id": "10086", "name": "工具测试停车场", "accounts": [{"account": "tool", "password": "123456"}], "lanes": []}
  ]
})");
}

} // namespace

std::string toolSiteJson() {
    return R"({
  "cameras": [
    {"ip": "127.0.0.21", "family": "zs", "serial": "VZ0021", "mac": "02:00:00:00:00:21", "boardType": 16529},
    {"ip": "127.0.0.22", "family": "zs", "serial": "VZ0022", "mac": "02:00:00:00:00:22", "boardType": 12378},
    {"ip": "127.0.0.23", "family": "zs", "serial": "VZ0023", "mac": "02:00:00:00:00:23", "boardType": 12489},
    {"ip": "127.0.0.24", "family": "zs", "serial": "VZ0024", "mac": "02:00:00:00:00:24", "boardType": 4242,
     "encrypted": 1},
    {"ip": "127.0.0.25", "family": "zs", "serial": "VZ0025", "password": "not-ours"},
    {"ip": "127.0.0.26", "family": "zs", "serial": "VZ0026", "boardType": 16771, "port1": 0},
    {"ip": "127.0.0.27", "family": "zs", "serial": "VZ0027", "reachable": false},
    {"ip": "127.0.0.31", "family": "qy", "serial": "QY0031", "mac": "02:00:00:00:00:31", "key": "482915"}
  ]
})";
}

bool ListedProbe::ping(const std::string& ip) {
    std::lock_guard lock(m_mutex);
    // Recorded before the answer is looked up, so addresses that do not answer appear in pinged()
    // too.
    m_pinged.push_back(ip);
    return m_answering.count(ip) == 1;
}

bool ListedProbe::probePort(const std::string& ip, std::uint16_t port) {
    std::lock_guard lock(m_mutex);
    // Kept for every port, so an address probed on two ports is listed twice; only
    // kSweepCameraPort can succeed.
    m_probed.push_back(ip);
    return port == kSweepCameraPort && m_cameraPorts.count(ip) == 1;
}

std::vector<std::string> ListedProbe::pinged() const {
    // The copy is made under the lock, so a test can go through it while a sweep is still adding
    // addresses.
    std::lock_guard lock(m_mutex);
    return m_pinged;
}

std::vector<std::string> ListedProbe::probed() const {
    std::lock_guard lock(m_mutex);
    return m_probed;
}

GeneratorPage::GeneratorPage() {
    m_server.Get("/camera/cfgcreate.php",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     // The handler runs on a server thread while the test calls setReply and
                     // targets, hence the lock.
                     std::lock_guard lock(m_mutex);
                     m_targets.push_back(request.target);
                     response.set_content(m_reply, "text/plain");
                 });
    // Binding before the thread starts fixes the port, so url() is right as soon as the
    // constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    EXPECT_TRUE(waitUntil([this] { return m_server.is_running(); })) << "the generator page did not start";
}

GeneratorPage::~GeneratorPage() {
    // The handler uses members declared after m_server, which are destroyed before it. The server
    // therefore has to be stopped and its thread joined here.
    m_server.stop();
    m_thread.join();
}

std::string GeneratorPage::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/camera/cfgcreate.php";
}

void GeneratorPage::setReply(std::string reply) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
}

std::vector<std::string> GeneratorPage::targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
}

// Sends the request on the calling thread and runs onToken before returning. The session goes only
// to onToken, not to a shared holder; when the reply holds no session, onToken is not called.
void InstantLogin::showForRegistration(TokenHandler onToken) {
    ++shown;
    const std::string body = writeJsonBody({{"account", "tool"}, {"password", md5Hex("123456")}});
    const HttpOutcome outcome = m_http.send({m_loginUrl, body, 10000});
    auto session = Session::fromReply(outcome.body, CodePage());
    ASSERT_TRUE(session.has_value()) << outcome.body;
    token = session->token();
    onToken({session->token(), session->id()});
}

void ToolTest::SetUp() {
    ASSERT_TRUE(camsim::simNetwork().loadSiteText(toolSiteJson()));
    cloud = std::make_unique<cloudsim::CloudSim>();
    // seed returns an optional that is empty on success.
    ASSERT_FALSE(cloud->seed(cloudSeed()).has_value());
    ASSERT_TRUE(cloud->start());
    generator = std::make_unique<GeneratorPage>();
    libraries = std::make_unique<CameraLibraries>(libraryFolder());
    netUnit = std::make_unique<TDemoFun_Unit>(libraries->net());
    debugLog = std::make_unique<DebugLog>(folder.path());
    transport = std::make_unique<CloudTransport>(http, workers, prompter, *debugLog, nullptr);
    // The address is read from the running simulator, so the cloud has to be started first.
    login = std::make_unique<InstantLogin>(http, cloud->baseUrl() + "/parkinglot/login?from=pc");
}

void ToolTest::TearDown() {
    // The tool refers to netUnit and libraries, and netUnit to the library inside libraries, so
    // they go in this order. After a SetUp that failed early, resetting the empty pointers does
    // nothing.
    tool.reset();
    netUnit.reset();
    libraries.reset();
    camsim::simNetwork().loadSiteText("{}");
}

void ToolTest::makeTool(std::shared_ptr<HostProbe> probe,
                        const std::function<void(ProgramSettings&)>& adjust) {
    ProgramSettings settings;
    settings.cloudApiBase = cloud->baseUrl();
    settings.cloudAccountBase = cloud->baseUrl();
    settings.cameraConfigServiceUrl = generator->url();
    // Nothing may leave the machine: the sweep only ever sees loopback prefixes.
    settings.discoverySubnets = {"127.0.9"};
    // Runs after the defaults are set, so a test can override any of them.
    if (adjust) {
        adjust(settings);
    }
    if (!probe) {
        probe = std::make_shared<ListedProbe>(std::set<std::string>{}, std::set<std::string>{});
    }
    ConfigTool::Ports ports{scheduler, prompter, *libraries,  *netUnit, *transport,
                            sessions,  chooser,  login.get(), probe};
    tool = std::make_unique<ConfigTool>(view, ports, settings, Folders{folder.path(), folder.path()});
    tool->FormCreate();
    // The window joins its libraries on a worker.
    ASSERT_TRUE(waitUntil([&] { return tool->librariesJoined(); }));
    // NetSDK numbers cameras from 0, and a camera id of 0 reads as "no camera" to the tool's
    // commands: take that id here so the cameras of the tests get real ones (unless a test is
    // about id 0 itself).
    if (takeNetSdkIdZero) {
        libraries->net().Net_AddCamera("127.0.0.99");
    }
    scheduler.runPending();
}

bool ToolTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return scheduler.runUntil(done, bound);
}

void ToolTest::command(const std::string& control) {
    tool->runCommand(control);
    ASSERT_TRUE(pumpUntil([&] { return !view.current().commandBusy; })) << control << " did not end";
}

bool ToolTest::searchFor(int count, bool advanced) {
    tool->btnStartSearchDevClick(advanced);
    // Both conditions are needed: a camera can be listed while its task is still running. A
    // timeout gives false, which the test has to check.
    return pumpUntil(
        [&] { return tool->grid().entryCount() >= count && tool->discovery().tasksRunning() == 0; });
}

bool ToolTest::settle() {
    return pumpUntil([&] { return tool->discovery().tasksRunning() == 0; });
}

int ToolTest::rowOf(const std::string& ip) const {
    // The search starts at row 1, which leaves 0 free to mean "not listed".
    for (int row = 1; row < kGridRows; ++row) {
        if (tool->grid().cell(row, kColIp) == ip) {
            return row;
        }
    }
    return 0;
}

void ToolTest::choose(const std::string& ip) {
    const int row = rowOf(ip);
    // An address that is not listed leaves the earlier choice in place, as no click follows.
    ASSERT_NE(row, 0) << ip << " is not listed";
    tool->DeviceListClick(row);
}

camsim::SimCamera ToolTest::camera(const std::string& ip) const {
    // Gives the state at the time of the call, so ask again after a command; an unknown address
    // yields a default camera.
    return camsim::simNetwork().cameraByIp(ip).value_or(camsim::SimCamera{});
}

} // namespace corvel::test

// The application object is created before the tests and outlives them, since RUN_ALL_TESTS
// returns while it still exists.
int main(int argc, char** argv) {
    // The simulated cameras draw their scene pictures with the application's fonts.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
