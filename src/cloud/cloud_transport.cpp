// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/cloud_transport.h"

namespace corvel {

// Carries HTTP calls from engine tasks to worker threads and boils each outcome down to a string.
// Both request methods await send() and pass its outcome to replyOf(); they differ only in the
// flag that turns on console and log output and keeps an error body.
CloudTransport::CloudTransport(HttpClient& client, WorkerPool& workers, Prompter& prompter,
                               DebugLog& debugLog, std::ostream* console)
    : m_client(client), m_workers(workers), m_prompter(prompter), m_debugLog(debugLog), m_console(console) {}

Task<HttpOutcome> CloudTransport::send(HttpCall call) {
    // The worker's lambda shares ownership of the call, so it outlives this frame if the task is
    // cancelled mid-request.
    auto shared = std::make_shared<const HttpCall>(std::move(call));
    HttpClient* client = &m_client;
    // Fetched before the request starts, so replacing the watcher during the wait does not
    // redirect this call's outcome.
    std::function<void(const HttpOutcome&)> ended = m_watch ? m_watch() : nullptr;
    auto request = m_workers.run([client, shared] { return client->send(*shared); });
    HttpOutcome outcome = co_await request;
    if (ended) {
        ended(outcome);
    }
    co_return outcome;
}

Task<std::string> CloudTransport::HttpRequest(std::string url, std::string body, int timeoutMs) {
    HttpCall call{std::move(url), std::move(body), timeoutMs};
    HttpOutcome outcome = co_await send(std::move(call));
    co_return replyOf(std::move(outcome), false);
}

Task<std::string> CloudTransport::HttpRequestLogged(std::string url, std::string body, int timeoutMs) {
    HttpCall call{std::move(url), std::move(body), timeoutMs};
    HttpOutcome outcome = co_await send(std::move(call));
    co_return replyOf(std::move(outcome), true);
}

std::string CloudTransport::replyOf(HttpOutcome outcome, bool logged) {
    switch (outcome.kind) {
    case HttpOutcome::Kind::Ok:
        return std::move(outcome.body);
    case HttpOutcome::Kind::ErrorStatus:
    case HttpOutcome::Kind::UnsupportedProtocol:
        if (logged && m_console != nullptr) {
            *m_console << "HTTP Protocol Error: " << outcome.errorText << '\n' << std::flush;
        }
        m_prompter.message("HTTP Error: " + outcome.errorText);
        // An error status with body "x" gives "x" when logged, otherwise "".
        return logged ? std::move(outcome.body) : std::string();
    case HttpOutcome::Kind::Failed:
        if (logged) {
            m_debugLog.write("AError: " + outcome.errorText);
        }
        break;
    }
    return {};
}

} // namespace corvel
