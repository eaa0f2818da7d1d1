// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/link_health.h"
#include "app/scheduler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvel {

class CloudTransport;
struct HttpOutcome;

/// The booth console's link-health strip: every cloud call the console makes goes through its
/// transport, which tells this object when a call leaves and how it ended; the lanes' camera opens,
/// barrier calls and board writes and the passages' database writes are reported here by their
/// owners. A timer that does no I/O turns a call that hangs amber and reads the database writer's
/// last failure. Engine thread; made with the console and kept until it closes.
class ConsoleLinks {
public:
    /// What the database's writer says now: "" while its writes go through, else the failure.
    using DatabaseProblem = std::function<std::string()>;

    ConsoleLinks(Scheduler& scheduler, CloudTransport& transport, LinkHealth::LocalTimeText localTime);
    ~ConsoleLinks();
    ConsoleLinks(const ConsoleLinks&) = delete;
    ConsoleLinks& operator=(const ConsoleLinks&) = delete;

    /// The console knows its lanes: the lights are made and the watching begins. databaseFallback
    /// says why the booth works on its own file instead of the shared server ("" when it does
    /// not): the light turns amber, the writes go on.
    void start(int lanes, DatabaseProblem databaseProblem, DatabaseProblem databaseFallback = {});
    /// No call is watched and the timer stops; the lights keep what they showed.
    void stop();

    /// "" when the link did what was asked, else what failed. Before start() it is dropped.
    void seen(LinkId link, const std::string& error);

    LinkStripViewModel& view() { return m_view; }
    /// Null before start().
    LinkHealth* health() { return m_health.get(); }

    /// How often hanging calls and the database writer are looked at.
    static constexpr std::chrono::milliseconds kTick{500};

private:
    void tick();

    Scheduler& m_scheduler;
    CloudTransport& m_transport;
    LinkHealth::LocalTimeText m_localTime;
    LinkStripViewModel m_view;
    DatabaseProblem m_databaseProblem;
    DatabaseProblem m_databaseFallback;
    /// Shared with the calls under way, which may end after the console closed.
    std::shared_ptr<LinkHealth> m_health;
    TimerId m_timer = 0;
};

/// What a cloud call's outcome says of the link: "" for an answer, else the failure's text.
std::string cloudLinkError(const HttpOutcome& outcome);

} // namespace corvel
