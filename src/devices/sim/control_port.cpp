// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/control_port.h"

#include "devices/sim/sim_network.h"
#include "laneio/lane_frame_decoder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <fstream>

namespace corvel::camsim {

namespace {

// Exposes the simulated network's state and controls as JSON over HTTP, on the loopback address
// only. The constructor registers the routes, start binds the port and then serves it on a thread
// of its own, and the destructor stops the server and joins that thread. Handlers read or change
// the shared SimNetwork and answer through one JSON helper; those that take a body check it before
// they touch the network. They run on the server's threads, so the network must outlive the port
// and accept calls from other threads.
constexpr const char* kLoopback = "127.0.0.1";

void reply(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    // By default dump throws on text that is not valid UTF-8; the replace handler puts a
    // substitute character there, so odd bytes in a name or error still give a reply. The -1 keeps
    // the JSON on one line.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
}

std::string localTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // localtime_r fills the caller's own struct; plain localtime shares one buffer, which handlers
    // running at the same time could overwrite.
    localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    // strftime has no field for milliseconds, so they are taken from the time since the epoch and
    // padded to three digits: 42 ms becomes ".042".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    char withMillis[40];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
    return withMillis;
}

} // namespace

std::string hexText(const std::string& bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    // The loop variable is unsigned so that the shift gives an index from 0 to 15; a negative char
    // would index before the digits. Byte 0xA5 gives index 10 and then 5, hence "A5".
    for (unsigned char byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The routes are in place before start can accept a request. Their handlers capture this, so the
// object must stay where it was built.
ControlPort::ControlPort(SimNetwork& network)
    : m_network(network), m_server(std::make_unique<httplib::Server>()) {
    routes();
}

ControlPort::~ControlPort() {
    // stop makes the blocking listen call return, which lets the join finish. After a failed start
    // there is no thread, and destroying a joinable one would end the process.
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Binding happens on the caller's thread, so a port already in use is reported through the return
// value and port() is known before the server thread exists.
bool ControlPort::start(int port, const std::filesystem::path& portFile, std::string& error) {
    if (port == 0) {
        m_port = m_server->bind_to_any_port(kLoopback);
    } else if (m_server->bind_to_port(kLoopback, port)) {
        m_port = port;
    }
    // Catches both failures: bind_to_any_port returns a negative number, and a refused fixed port
    // leaves m_port at 0. It is reset so that port() does not show the negative value.
    if (m_port <= 0) {
        error = "the control port " + std::to_string(port) + " cannot be opened on " + kLoopback;
        m_port = 0;
        return false;
    }
    // A caller who asked for port 0 cannot know the number, so it is published once the bind has
    // fixed it.
    if (port == 0) {
        std::ofstream out(portFile, std::ios::binary | std::ios::trunc);
        out << m_port;
        if (!out) {
            error = "cannot write the control port to " + portFile.string();
        }
    }
    // listen_after_bind blocks until stop is called, so it needs its own thread.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void ControlPort::routes() {
    m_server->Get("/cameras", [this](const httplib::Request&, httplib::Response& response) {
        // Starts as an array so that a site without cameras answers [] and not null.
        nlohmann::json list = nlohmann::json::array();
        for (const SimCamera& camera : m_network.cameras()) {
            // The fields are picked one by one: a new member of SimCamera appears in the reply
            // only when it is added here.
            list.push_back({{"ip", camera.ip},
                            {"family", camera.family},
                            {"name", camera.name},
                            {"serial", camera.serial},
                            {"mac", camera.mac},
                            {"boardType", camera.boardType},
                            {"encrypted", camera.encrypted},
                            {"reachable", camera.reachable},
                            {"delayMs", camera.delayMs},
                            {"firmware", camera.firmware},
                            {"config", camera.config},
                            {"reboots", camera.reboots},
                            {"restores", camera.restores}});
        }
        reply(response, 200, list);
    });
    m_server->Post("/recognise", [this](const httplib::Request& request, httplib::Response& response) {
        // With exceptions off, malformed JSON gives a discarded value to test instead of a throw.
        // contains is false for anything but an object, so a bare number or array also gets the
        // 400.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.contains("ip") || !body.contains("plate")) {
            reply(response, 400, {{"error", "expected {\"ip\",\"plate\",\"colour\",\"type\",\"command\"}"}});
            return;
        }
        Recognition recognition;
        recognition.plate = body.value("plate", "");
        recognition.colour = body.value("colour", 1);
        recognition.resultType = body.value("type", 1);
        // A missing command keeps the default of Recognition, which is therefore set in one place.
        recognition.hikCommand = body.value("command", recognition.hikCommand);
        const int delivered = m_network.recognise(body.value("ip", ""), recognition);
        reply(response, 200, {{"delivered", delivered}});
    });
    m_server->Get("/serial", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string ip = request.get_param_value("ip");
        nlohmann::json frames = nlohmann::json::array();
        const CodePage codePage;
        // Each send is decoded on its own, so a frame split over two sends is not joined. One that
        // fails to decode carries its error and the loop goes on to the next.
        for (const std::string& send : m_network.serialSends(ip)) {
            nlohmann::json frame{{"hex", hexText(send)}};
            const auto decoded = decodeLaneFrame(
                std::span(reinterpret_cast<const std::uint8_t*>(send.data()), send.size()), codePage);
            if (decoded) {
                frame["text"] = describeLaneFrame(*decoded);
            } else {
                frame["error"] = decoded.error;
            }
            frames.push_back(frame);
        }
        // The full hex comes from a second call to the network; a send arriving between the two
        // can be in it and not in frames.
        reply(response, 200, {{"ip", ip}, {"hex", hexText(m_network.serialBytes(ip))}, {"frames", frames}});
    });
    m_server->Get("/barrier", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string ip = request.get_param_value("ip");
        nlohmann::json events = nlohmann::json::array();
        for (const BarrierEvent& event : m_network.barrierEvents(ip)) {
            events.push_back(
                {{"time", localTime(event.time)}, {"call", event.call}, {"action", event.action}});
        }
        reply(response, 200, {{"ip", ip}, {"events", events}});
    });
    m_server->Get("/libraries", [this](const httplib::Request&, httplib::Response& response) {
        nlohmann::json libraries = nlohmann::json::object();
        for (const auto& [name, calls] : m_network.allLibraryCalls()) {
            libraries[name] = {{"initialised", calls.initialised},
                               {"initialisations", calls.initialisations},
                               {"cleanUps", calls.cleanUps}};
        }
        reply(response, 200, libraries);
    });
    m_server->Post("/search", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // The order matters: indexing a const object by a missing key is undefined, and get<bool>
        // throws on another type.
        if (body.is_discarded() || !body.contains("held") || !body["held"].is_boolean()) {
            reply(response, 400, {{"error", "expected {\"held\": true|false}"}});
            return;
        }
        m_network.holdSearchReplies(body["held"].get<bool>());
        // The answer is read back from the network, so it shows the state in force and not just
        // the request.
        reply(response, 200, {{"held", m_network.searchRepliesHeld()}});
    });
    m_server->Post("/refuse", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.contains("calls") || !body["calls"].is_array()) {
            reply(response, 400, {{"error", "expected {\"calls\": [entry point names]}"}});
            return;
        }
        // The names are gathered before any is applied, so one entry that is not a string rejects
        // the request and leaves the earlier refusals in force.
        std::vector<std::string> calls;
        for (const auto& call : body["calls"]) {
            if (!call.is_string()) {
                reply(response, 400, {{"error", "entry point names are strings"}});
                return;
            }
            calls.push_back(call.get<std::string>());
        }
        m_network.refuseCalls(std::move(calls));
        reply(response, 200, {{"calls", m_network.refusedCalls()}});
    });
    m_server->Post("/camera", [this](const httplib::Request& request, httplib::Response& response) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.contains("ip")) {
            reply(response, 400, {{"error", "expected {\"ip\",\"reachable\",\"delayMs\"}"}});
            return;
        }
        const auto camera = m_network.cameraByIp(body.value("ip", ""));
        if (!camera) {
            reply(response, 404, {{"error", "no camera with that IP in the site"}});
            return;
        }
        // A field missing from the body keeps its current value: {"ip", "delayMs": 500} changes
        // the delay and leaves reachability alone.
        m_network.update(camera->uid, [&](SimCamera& state) {
            state.reachable = body.value("reachable", state.reachable);
            state.delayMs = body.value("delayMs", state.delayMs);
        });
        reply(response, 200, {{"ip", camera->ip}});
    });
}

} // namespace corvel::camsim
