// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/cloud_transport.h"

namespace corvel {

CloudTransport::CloudTransport(HttpClient& client, Prompter& prompter, DebugLog& debugLog,
                               std::ostream* console)
    : m_client(client), m_prompter(prompter), m_debugLog(debugLog), m_console(console) {}

std::string CloudTransport::HttpRequest(const std::string& url, const std::string& body, int timeoutMs) {
    HttpOutcome outcome = m_client.send({url, body, timeoutMs});
    switch (outcome.kind) {
    case HttpOutcome::Kind::Ok:
        return std::move(outcome.body);
    case HttpOutcome::Kind::ErrorStatus:
    case HttpOutcome::Kind::UnsupportedProtocol:
        m_prompter.message("HTTP Error: " + outcome.errorText);
        return {};
    case HttpOutcome::Kind::Failed:
        break;
    }
    return {};
}

std::string CloudTransport::HttpRequestLogged(const std::string& url, const std::string& body,
                                              int timeoutMs) {
    HttpOutcome outcome = m_client.send({url, body, timeoutMs});
    switch (outcome.kind) {
    case HttpOutcome::Kind::Ok:
        return std::move(outcome.body);
    case HttpOutcome::Kind::ErrorStatus:
    case HttpOutcome::Kind::UnsupportedProtocol:
        if (m_console != nullptr) {
            *m_console << "HTTP Protocol Error: " << outcome.errorText << '\n' << std::flush;
        }
        m_prompter.message("HTTP Error: " + outcome.errorText);
        return std::move(outcome.body);
    case HttpOutcome::Kind::Failed:
        m_debugLog.write("AError: " + outcome.errorText);
        break;
    }
    return {};
}

} // namespace corvel
