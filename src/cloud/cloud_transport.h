// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"

#include <ostream>
#include <string>

namespace corvel {

/// The two request operations every cloud caller uses. They never throw: a failure is an empty
/// reply, and an error status or an unsupported address is also shown to the operator.
class CloudTransport {
public:
    /// `console` is the process's standard output when it has one (nullptr: the lines are dropped).
    CloudTransport(HttpClient& client, Prompter& prompter, DebugLog& debugLog, std::ostream* console);

    /// The reply body, or "" on any failure; "HTTP Error: " + text is shown for an error status
    /// or an address that is not http/https, nothing for other failures.
    std::string HttpRequest(const std::string& url, const std::string& body, int timeoutMs);

    /// As HttpRequest, but after an error status the reply is the body the server sent with it
    /// and "HTTP Protocol Error: " + text goes to the console first; other failures are logged
    /// as "AError: " + text.
    std::string HttpRequestLogged(const std::string& url, const std::string& body, int timeoutMs);

private:
    HttpClient& m_client;
    Prompter& m_prompter;
    DebugLog& m_debugLog;
    std::ostream* m_console;
};

} // namespace corvel
