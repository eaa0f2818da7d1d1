// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"
#include "app/view_model.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvel {

/// How a link is doing, as its light shows it.
enum class LinkLevel {
    Unknown, ///< nothing heard yet (grey)
    Unused,  ///< this console does not use the link (grey)
    Ok,      ///< green
    Slow,    ///< amber: it answers late, a call has been waiting long, or it has to wait its turn
    Failing, ///< red: its last call failed
};

/// One light of the strip.
struct LinkLight {
    std::string name; ///< "云端", "相机1", "屏显1", "数据库"
    LinkLevel level = LinkLevel::Unknown;
    std::string lastError{};     ///< "" while none was seen
    std::string lastErrorTime{}; ///< local time of lastError, "YYYY-MM-DD HH:MM:SS"
    std::string toolTip{};       ///< what hovering over the light shows
    bool operator==(const LinkLight&) const = default;
};

/// The strip: the cloud, each lane's camera, each lane's board, then the database.
struct LinkStripView {
    std::vector<LinkLight> lights;
    bool operator==(const LinkStripView&) const = default;
};

using LinkStripViewModel = ViewModel<LinkStripView>;

/// Which link an event is about.
struct LinkId {
    enum class Kind { Cloud, Camera, Board, Database };
    Kind kind = Kind::Cloud;
    int lane = 0; ///< 1-based for cameras and boards, 0 otherwise
    static LinkId cloud() { return {Kind::Cloud, 0}; }
    static LinkId camera(int lane) { return {Kind::Camera, lane}; }
    static LinkId board(int lane) { return {Kind::Board, lane}; }
    static LinkId database() { return {Kind::Database, 0}; }
};

/// The health of the links a console talks over, worked out from what the console sees anyway:
/// the replies to its calls and how long they took, its camera opens and checks, its board writes
/// and its database writes. It never calls anything itself; a periodic tick() (no I/O) is enough
/// for a call that hangs to turn amber while it hangs. Every change is published at once.
///
/// Engine thread only; the clock of every event is handed in, so tests drive it without waiting.
class LinkHealth {
public:
    struct Settings {
        /// A reply slower than this, or a call outstanding this long, shows amber.
        std::chrono::milliseconds slow{2000};
    };
    /// The local time text stamped on each error.
    using LocalTimeText = std::function<std::string()>;

    LinkHealth(LinkStripViewModel& view, int lanes, LocalTimeText localTime, Settings settings);
    LinkHealth(LinkStripViewModel& view, int lanes, LocalTimeText localTime)
        : LinkHealth(view, lanes, std::move(localTime), Settings{}) {}

    /// A call on link went out at `at`; give its number to finished().
    std::uint64_t started(LinkId link, EngineClock::time_point at);
    /// The call ended at `at`: with error "" it was answered, otherwise it failed with that text.
    void finished(std::uint64_t call, EngineClock::time_point at, const std::string& error);
    /// The call's answer says nothing of its link any more (the link was replaced meanwhile).
    void forget(std::uint64_t call) { m_calls.erase(call); }

    /// The link answered (in `took`, when known).
    void succeeded(LinkId link, std::chrono::milliseconds took = std::chrono::milliseconds(0));
    /// The link failed with this text.
    void failed(LinkId link, const std::string& error);
    /// The link works but has to wait (a database locked by another program): amber, with why.
    void waiting(LinkId link, const std::string& why);
    /// This console does not use link at all.
    void unused(LinkId link, const std::string& why);

    /// Turns amber every link with a call outstanding longer than the slow bound.
    void tick(EngineClock::time_point now);

    const LinkStripView& view() const { return m_view.current(); }

private:
    struct Call {
        LinkId link;
        EngineClock::time_point began;
    };
    struct State {
        LinkLevel level = LinkLevel::Unknown;
        std::string detail; ///< what the level rests on, for the tool-tip
    };

    /// Index of link in the lights; -1 for a lane the console does not have.
    int indexOf(LinkId link) const;
    void set(int index, LinkLevel level, std::string detail);
    void recordError(int index, const std::string& error);
    bool still(int index, LinkLevel level, const std::string& error) const;
    void refresh(int index);

    LinkStripViewModel& m_view;
    int m_lanes;
    LocalTimeText m_localTime;
    Settings m_settings;
    std::vector<State> m_states;
    std::map<std::uint64_t, Call> m_calls;
    std::uint64_t m_lastCall = 0;
};

/// The words a light's level is shown with.
const char* linkLevelText(LinkLevel level);

} // namespace corvel
