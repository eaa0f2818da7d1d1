// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/console_links.h"

#include "cloud/cloud_transport.h"

namespace corvel {

// Keeps the link lights in step with cloud calls and the database. start() creates the lights,
// installs a watch on the transport and starts a timer; each watched call reports its end through
// cloudLinkError(), where "" means success and a status 503 without text becomes "HTTP 503".
// m_health is the switch for it all: while it is null, seen() and tick() do nothing.
std::string cloudLinkError(const HttpOutcome& outcome) {
    switch (outcome.kind) {
    case HttpOutcome::Kind::Ok:
        return "";
    case HttpOutcome::Kind::ErrorStatus:
        return outcome.errorText.empty() ? "HTTP " + std::to_string(outcome.status) : outcome.errorText;
    case HttpOutcome::Kind::UnsupportedProtocol:
    case HttpOutcome::Kind::Failed:
        break;
    }
    return outcome.errorText.empty() ? std::string("无应答") : outcome.errorText;
}

ConsoleLinks::ConsoleLinks(Scheduler& scheduler, CloudTransport& transport,
                           LinkHealth::LocalTimeText localTime)
    : m_scheduler(scheduler), m_transport(transport), m_localTime(std::move(localTime)) {}

ConsoleLinks::~ConsoleLinks() {
    stop();
}

void ConsoleLinks::start(int lanes, DatabaseProblem databaseProblem, DatabaseProblem databaseFallback) {
    m_databaseProblem = std::move(databaseProblem);
    m_databaseFallback = std::move(databaseFallback);
    m_health = std::make_shared<LinkHealth>(m_view, lanes, m_localTime);
    // The callbacks hold the lights weakly and capture no this, so a call that ends after stop()
    // finds nothing to lock and does not keep the lights alive.
    std::weak_ptr<LinkHealth> health = m_health;
    Scheduler* scheduler = &m_scheduler;
    m_transport.setCallWatch([health, scheduler]() -> std::function<void(const HttpOutcome&)> {
        const std::shared_ptr<LinkHealth> links = health.lock();
        if (!links) {
            return {};
        }
        const std::uint64_t call = links->started(LinkId::cloud(), scheduler->now());
        return [health, scheduler, call](const HttpOutcome& outcome) {
            if (const std::shared_ptr<LinkHealth> ended = health.lock()) {
                ended->finished(call, scheduler->now(), cloudLinkError(outcome));
            }
        };
    });
    m_timer = m_scheduler.startTimer(kTick, [this] { tick(); });
    tick();
}

void ConsoleLinks::stop() {
    m_scheduler.stopTimer(m_timer);
    m_timer = 0;
    // Null if start() never ran or stop() already did, so the destructor's second pass leaves the
    // transport's watch alone.
    if (m_health) {
        m_transport.setCallWatch({});
    }
    // Calls still under way find the lights gone and say nothing.
    m_health.reset();
}

void ConsoleLinks::seen(LinkId link, const std::string& error) {
    if (!m_health) {
        return;
    }
    if (error.empty()) {
        m_health->succeeded(link);
    } else {
        m_health->failed(link, error);
    }
}

void ConsoleLinks::tick() {
    if (!m_health) {
        return;
    }
    m_health->tick(m_scheduler.now());
    if (m_databaseProblem) {
        const std::string problem = m_databaseProblem();
        // A writer failure outranks the fallback, which is asked only when problem is empty. With
        // "disk full" the link fails; with "" and "server away" it waits; with both empty it
        // succeeds.
        const std::string fallback =
            problem.empty() && m_databaseFallback ? m_databaseFallback() : std::string();
        if (fallback.empty()) {
            seen(LinkId::database(), problem);
        } else {
            m_health->waiting(LinkId::database(), fallback);
        }
    }
}

} // namespace corvel
