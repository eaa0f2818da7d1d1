// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/cloud_sim.h"

#include "cloudsim/control_api.h"
#include "cloudsim/endpoints.h"
#include "cloudsim/seed.h"
#include "platform/code_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace corvel::cloudsim {
namespace {

// httplib adds these pseudo headers itself; they were never on the wire.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

SimRequest toSimRequest(const httplib::Request& req, std::string body, std::vector<FormPart> parts,
                        const CodePage& codePage) {
    SimRequest request;
    request.method = req.method;
    request.path = req.path;
    auto question = req.target.find('?');
    if (question != std::string::npos) {
        request.query = req.target.substr(question + 1);
    }
    for (auto& [name, value] : parseForm(request.query)) {
        // Plates arrive percent-encoded as UTF-8; a value in the system code page is read as such.
        request.params[name] = textFromPeer(value, codePage).value_or(std::string{});
    }
    request.body = std::move(body);
    request.parts = std::move(parts);
    return request;
}

/// What a fault's match text is looked for in: the URL and the body as sent and as read.
std::vector<std::string_view> matchTexts(const httplib::Request& req, const SimRequest& request,
                                         const std::optional<std::string>& bodyText) {
    std::vector<std::string_view> texts{req.target, request.body};
    if (bodyText) {
        texts.push_back(*bodyText);
    }
    for (const auto& [name, value] : request.params) {
        texts.push_back(value);
    }
    for (const auto& part : request.parts) {
        texts.push_back(part.content);
    }
    return texts;
}

/// The server's pool of serving threads; it is handed one task per accepted connection, which is
/// where connections are counted.
class CountingQueue final : public httplib::TaskQueue {
public:
    CountingQueue(std::size_t threads, std::atomic<std::uint64_t>& accepted)
        : m_pool(threads), m_accepted(accepted) {}
    void enqueue(std::function<void()> fn) override {
        ++m_accepted;
        m_pool.enqueue(std::move(fn));
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    std::atomic<std::uint64_t>& m_accepted;
};

/// Shuts down this process's connections accepted on the port whose peer port is not in busy:
/// kept-alive connections that wait for a next request.
void shutDownIdleConnections(int port, const std::map<int, int>& busy) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        const int fd = std::atoi(it->path().filename().c_str());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
            continue;
        }
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            !busy.contains(ntohs(peer.sin_port))) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
}

/// The listening socket of this process on the port gets a long queue of connections not yet
/// accepted. The server library asks for a queue of 5: a burst of new connections (eight lanes
/// starting at once) overflows it, and the system then drops a connection's first packet, which
/// the client only sends again after a second.
void lengthenAcceptQueue(int port) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        const int fd = std::atoi(it->path().filename().c_str());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening != 0) {
            ::listen(fd, SOMAXCONN);
        }
    }
}

} // namespace

struct CloudSim::Impl {
    explicit Impl(CloudSimOptions opts)
        : options(std::move(opts)), codePage(options.codePage), log(options.logLimit) {}

    Reply serve(const SimRequest& request, CloudSim& owner);
    void handle(const httplib::Request& req, httplib::Response& res, std::string body,
                std::vector<FormPart> parts, CloudSim& owner);

    CloudSimOptions options;
    CodePage codePage;
    RequestLog log;
    FaultTable faultTable;
    Routes routes;

    mutable std::mutex stateMutex;
    SimState state;
    nlohmann::json lastSeed = {{"parkinglots", nlohmann::json::array()}};

    std::atomic<std::uint64_t> accepted{0};
    /// Peer ports of the connections whose request is being served (until its reply is written).
    std::mutex busyMutex;
    std::map<int, int> busyPorts;
    std::atomic<bool> served{false};
    httplib::Server server;
    std::thread thread;
    int boundPort = 0;
};

Reply CloudSim::Impl::serve(const SimRequest& request, CloudSim& owner) {
    if (request.path.rfind("/_sim/", 0) == 0) {
        return handleControl(owner, request, codePage);
    }
    Handler handler = nullptr;
    if (auto it = routes.find(request.path); it != routes.end()) {
        handler = it->second;
    } else if (auto prefix = routes.find(request.path.substr(0, request.path.find('/', 1) + 1));
               prefix != routes.end() && prefix->first.back() == '/') {
        handler = prefix->second;
    }
    if (handler == nullptr) {
        return {404, envelope(kCodeNotFound, "接口不存在：" + request.path), kJsonType};
    }
    std::lock_guard lock(stateMutex);
    SimEnv env{state, codePage, "http://127.0.0.1:" + std::to_string(boundPort)};
    return handler(request, env);
}

void CloudSim::Impl::handle(const httplib::Request& req, httplib::Response& res, std::string body,
                            std::vector<FormPart> parts, CloudSim& owner) {
    Reply reply;
    try {
        SimRequest request = toSimRequest(req, std::move(body), std::move(parts), codePage);
        std::optional<Fault> fault;
        if (request.path.rfind("/_sim/", 0) != 0) {
            LoggedRequest entry;
            entry.method = request.method;
            entry.path = request.path;
            entry.query = request.query;
            for (const auto& [name, value] : req.headers) {
                if (!isPseudoHeader(name)) {
                    entry.headers.emplace_back(name, value);
                }
            }
            entry.body = request.body;
            entry.parts = request.parts;
            log.add(std::move(entry));
            const auto bodyText = textFromPeer(request.body, codePage);
            fault = faultTable.take(request.path, matchTexts(req, request, bodyText));
        }
        if (fault && fault->delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        }
        if (fault && fault->kind != FaultKind::Delay) {
            switch (fault->kind) {
            case FaultKind::Status500:
                res.status = 500;
                res.set_content(fault->body, kTextType);
                return;
            case FaultKind::Garbage:
                res.set_content(fault->body, kHtmlType);
                return;
            case FaultKind::Empty:
                res.set_content("", kTextType);
                return;
            case FaultKind::Drop:
                // The reply announces a body and then the connection closes without it, so the
                // client sees a broken transfer rather than an answer.
                res.set_content_provider(1024, kJsonType,
                                         [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            case FaultKind::Delay:
                break;
            }
        }
        reply = serve(request, owner);
    } catch (const std::exception& e) {
        reply = {500, envelope(500, std::string("模拟服务内部错误：") + e.what()), kJsonType};
    }
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType);
}

CloudSim::CloudSim(CloudSimOptions options) : m(std::make_unique<Impl>(std::move(options))) {
    addAccountRoutes(m->routes);
    addPassageRoutes(m->routes);
    addPaymentRoutes(m->routes);
    addWebRoutes(m->routes);

    auto& server = m->server;
    const auto threads = static_cast<std::size_t>(std::max(2, m->options.threads));
    server.new_task_queue = [this, threads] { return new CountingQueue(threads, m->accepted); };
    server.set_payload_max_length(32 * 1024 * 1024);
    // Clients keep their connections between requests, as a booth does all day.
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(std::max(1, m->options.keepAliveSeconds));
    // Replies go out in several writes; without this a kept-alive connection stalls on delayed ACKs.
    server.set_tcp_nodelay(true);
    // A connection is busy from its request's head until its reply is written (the logger runs then),
    // so stop() closes only connections that wait for a next request.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(m->busyMutex);
        ++m->busyPorts[req.remote_port];
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lock(m->busyMutex);
        if (auto it = m->busyPorts.find(req.remote_port); it != m->busyPorts.end() && --it->second <= 0) {
            m->busyPorts.erase(it);
        }
    });
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        m->handle(req, res, req.body, {}, *this);
    });
    server.Delete(".*", [this](const httplib::Request& req, httplib::Response& res) {
        m->handle(req, res, req.body, {}, *this);
    });
    server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
        std::string body;
        std::vector<FormPart> parts;
        bool complete = true;
        if (req.is_multipart_form_data()) {
            complete = reader(
                [&](const httplib::MultipartFormData& file) {
                    parts.push_back({file.name, file.filename, file.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t size) {
                    if (!parts.empty()) {
                        parts.back().content.append(data, size);
                    }
                    return true;
                });
        } else {
            complete = reader([&](const char* data, std::size_t size) {
                body.append(data, size);
                return true;
            });
        }
        if (!complete) {
            res.status = 400;
            res.set_content(envelope(kCodeBadRequest, "请求内容不完整或格式错误"), kJsonType);
            return;
        }
        m->handle(req, res, std::move(body), std::move(parts), *this);
    });
}

CloudSim::~CloudSim() {
    stop();
}

std::optional<std::string> CloudSim::seed(const nlohmann::json& seed) {
    std::string error;
    auto loaded = loadSeed(seed, error);
    if (!loaded) {
        return error;
    }
    std::lock_guard lock(m->stateMutex);
    m->state = std::move(*loaded);
    m->lastSeed = seed;
    return std::nullopt;
}

std::optional<std::string> CloudSim::seedFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "cannot read the seed file " + path.string();
    }
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded()) {
        return "the seed file " + path.string() + " is not JSON";
    }
    return seed(json);
}

void CloudSim::reset() {
    {
        std::lock_guard lock(m->stateMutex);
        std::string error;
        if (auto loaded = loadSeed(m->lastSeed, error)) {
            m->state = std::move(*loaded);
        }
    }
    m->faultTable.clear();
    m->log.clear();
}

bool CloudSim::start() {
    if (m->thread.joinable()) {
        return true;
    }
    const std::string host = "127.0.0.1";
    if (m->options.port == 0) {
        m->boundPort = m->server.bind_to_any_port(host);
    } else {
        m->boundPort = m->server.bind_to_port(host, m->options.port) ? m->options.port : -1;
    }
    if (m->boundPort <= 0) {
        m->boundPort = 0;
        return false;
    }
    lengthenAcceptQueue(m->boundPort);
    m->served = false;
    m->thread = std::thread([this] {
        m->server.listen_after_bind();
        m->served = true;
    });
    return true;
}

void CloudSim::stop() {
    if (!m->thread.joinable()) {
        return;
    }
    m->server.stop();
    // The server lets a kept-alive connection idle out (keepAliveSeconds) before its thread ends;
    // a client that keeps its connections would hold the stop up that long. Replies under way
    // (a delayed one included) are still written first.
    while (!m->served) {
        std::map<int, int> busy;
        {
            std::lock_guard lock(m->busyMutex);
            busy = m->busyPorts;
        }
        shutDownIdleConnections(m->boundPort, busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m->thread.join();
}

int CloudSim::port() const {
    return m->boundPort;
}

std::string CloudSim::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m->boundPort);
}

std::uint64_t CloudSim::connectionsAccepted() const {
    return m->accepted.load();
}

std::vector<LoggedRequest> CloudSim::requests(std::uint64_t since) const {
    return m->log.since(since);
}

std::vector<LoggedRequest> CloudSim::requestsTo(const std::string& path) const {
    std::vector<LoggedRequest> hits;
    for (LoggedRequest& request : requests()) {
        if (request.path == path) {
            hits.push_back(std::move(request));
        }
    }
    return hits;
}

void CloudSim::clearRequests() {
    m->log.clear();
}

const RequestLog& CloudSim::requestLog() const {
    return m->log;
}

void CloudSim::setFault(Fault fault) {
    m->faultTable.set(std::move(fault));
}

void CloudSim::clearFaults() {
    m->faultTable.clear();
}

std::vector<Fault> CloudSim::faults() const {
    return m->faultTable.list();
}

bool CloudSim::markPaid(const std::string& inoutid) {
    std::lock_guard lock(m->stateMutex);
    return payOnline(m->state, inoutid);
}

bool CloudSim::setCloseGate(const std::string& parkinglotId, const std::string& value) {
    std::lock_guard lock(m->stateMutex);
    ParkingLot* lot = m->state.lot(parkinglotId);
    if (lot == nullptr) {
        return false;
    }
    lot->closegate = value;
    return true;
}

void CloudSim::advanceClock(std::chrono::seconds seconds) {
    std::lock_guard lock(m->stateMutex);
    m->state.clockOffset += seconds;
}

nlohmann::json CloudSim::state() const {
    std::lock_guard lock(m->stateMutex);
    return describeState(m->state);
}

} // namespace corvel::cloudsim
