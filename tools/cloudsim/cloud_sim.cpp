// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/cloud_sim.h"

#include "cloudsim/control_api.h"
#include "cloudsim/endpoints.h"
#include "cloudsim/seed.h"
#include "platform/code_page.h"

#include <fstream>
#include <httplib.h>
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
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(32 * 1024 * 1024);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(2);
    // Replies go out in several writes; without this a kept-alive connection stalls on delayed ACKs.
    server.set_tcp_nodelay(true);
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
    m->thread = std::thread([this] { m->server.listen_after_bind(); });
    return true;
}

void CloudSim::stop() {
    if (m->thread.joinable()) {
        m->server.stop();
        m->thread.join();
    }
}

int CloudSim::port() const {
    return m->boundPort;
}

std::string CloudSim::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m->boundPort);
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
