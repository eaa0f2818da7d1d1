// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/task.h"
#include "app/worker_pool.h"
#include "cloud/debug_log.h"
#include "cloud/http_client.h"

#include <functional>
#include <ostream>
#include <string>

namespace corvel {

/// The two request operations every cloud caller uses. The request itself runs on a network
/// worker; the awaiting engine task resumes with the reply, the engine going on meanwhile. They
/// never throw: a failure is an empty reply, and an error status or an unsupported address is
/// also shown to the operator.
class CloudTransport {
public:
    /// `console` is the process's standard output when it has one (nullptr: the lines are dropped).
    CloudTransport(HttpClient& client, WorkerPool& workers, Prompter& prompter, DebugLog& debugLog,
                   std::ostream* console);

    /// The reply body, or "" on any failure; "HTTP Error: " + text is shown for an error status
    /// or an address that is not http/https, nothing for other failures.
    Task<std::string> HttpRequest(std::string url, std::string body, int timeoutMs);

    /// As HttpRequest, but after an error status the reply is the body the server sent with it
    /// and "HTTP Protocol Error: " + text goes to the console first; other failures are logged
    /// as "AError: " + text.
    Task<std::string> HttpRequestLogged(std::string url, std::string body, int timeoutMs);

    /// Sends a call on a network worker and hands the awaiting task its outcome as it is.
    Task<HttpOutcome> send(HttpCall call);

    /// What HttpRequest / HttpRequestLogged make of an outcome. Engine thread.
    std::string replyOf(HttpOutcome outcome, bool logged);

    /// Told when a call is sent: what it gives is called with the call's outcome once it ended.
    /// Both on the engine thread, so a watcher sees every call the console makes without making one.
    using CallWatch = std::function<std::function<void(const HttpOutcome&)>()>;
    /// Sets or (empty) removes the watcher. Engine thread, or before the first call.
    void setCallWatch(CallWatch watch) { m_watch = std::move(watch); }

    /// The network workers, for the cameras' slow calls that travel the same network.
    WorkerPool& workers() { return m_workers; }

private:
    HttpClient& m_client;
    WorkerPool& m_workers;
    Prompter& m_prompter;
    DebugLog& m_debugLog;
    std::ostream* m_console;
    CallWatch m_watch;
};

} // namespace corvel
