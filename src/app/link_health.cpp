// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/link_health.h"

namespace corvel {

namespace {

// Turns call results and waiting times into the lights of a status strip. A call is entered by
// started() and taken out by finished(), which passes it on to succeeded() or failed(); tick()
// looks at the calls still out. These paths end in set(), which stores the level and detail,
// rebuilds the light through refresh() and publishes when something visible changed. m_states and
// the strip's lights share one index, given by indexOf(), so the order in which the constructor
// adds lights must match it.
long long millisecondsOf(EngineClock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string slowReply(std::chrono::milliseconds took) {
    return "最近一次应答用时 " + std::to_string(took.count()) + " 毫秒";
}

} // namespace

const char* linkLevelText(LinkLevel level) {
    switch (level) {
    case LinkLevel::Unknown:
        return "尚无消息";
    case LinkLevel::Unused:
        return "未使用";
    case LinkLevel::Ok:
        return "正常";
    case LinkLevel::Slow:
        return "缓慢";
    case LinkLevel::Failing:
        return "故障";
    }
    return "";
}

// A negative lane count is taken as 0, which leaves just the cloud and database lights.
LinkHealth::LinkHealth(LinkStripViewModel& view, int lanes, LocalTimeText localTime, Settings settings)
    : m_view(view), m_lanes(lanes < 0 ? 0 : lanes), m_localTime(std::move(localTime)), m_settings(settings) {
    LinkStripView& strip = m_view.edit();
    strip.lights.clear();
    strip.lights.push_back({"云端"});
    for (int lane = 1; lane <= m_lanes; ++lane) {
        strip.lights.push_back({"相机" + std::to_string(lane)});
    }
    for (int lane = 1; lane <= m_lanes; ++lane) {
        strip.lights.push_back({"屏显" + std::to_string(lane)});
    }
    strip.lights.push_back({"数据库"});
    // refresh() reads the state at the light's index, so the states must be sized before the loop
    // below.
    m_states.resize(strip.lights.size());
    for (int i = 0; i < static_cast<int>(m_states.size()); ++i) {
        refresh(i);
    }
    m_view.publish();
}

int LinkHealth::indexOf(LinkId link) const {
    switch (link.kind) {
    case LinkId::Kind::Cloud:
        return 0;
    case LinkId::Kind::Camera:
        return link.lane >= 1 && link.lane <= m_lanes ? link.lane : -1;
    case LinkId::Kind::Board:
        // Boards follow all the cameras: with 3 lanes the cloud is 0, cameras are 1 to 3, boards 4
        // to 6 and the database 7.
        return link.lane >= 1 && link.lane <= m_lanes ? m_lanes + link.lane : -1;
    case LinkId::Kind::Database:
        return 2 * m_lanes + 1;
    }
    return -1;
}

std::uint64_t LinkHealth::started(LinkId link, EngineClock::time_point at) {
    // Counting up before use makes the first call number 1, so 0 is never the number of an early
    // call.
    const std::uint64_t call = ++m_lastCall;
    m_calls.emplace(call, Call{link, at});
    return call;
}

void LinkHealth::finished(std::uint64_t call, EngineClock::time_point at, const std::string& error) {
    const auto found = m_calls.find(call);
    // A number already finished or forgotten is ignored, so a late answer cannot change the light.
    if (found == m_calls.end()) {
        return;
    }
    // Copied because the erase below destroys the map's entry.
    const Call ended = found->second;
    m_calls.erase(found);
    if (error.empty()) {
        succeeded(ended.link, std::chrono::duration_cast<std::chrono::milliseconds>(at - ended.began));
    } else {
        failed(ended.link, error);
    }
}

void LinkHealth::succeeded(LinkId link, std::chrono::milliseconds took) {
    const int index = indexOf(link);
    if (index < 0) {
        return;
    }
    // The bound itself still counts as in time: with 2000 ms, a reply after 2000 is green and one
    // after 2001 is amber.
    if (took > m_settings.slow) {
        set(index, LinkLevel::Slow, slowReply(took));
    } else {
        set(index, LinkLevel::Ok, "");
    }
}

bool LinkHealth::still(int index, LinkLevel level, const std::string& error) const {
    // The same failure seen again keeps the time it was first seen.
    return m_states[static_cast<std::size_t>(index)].level == level &&
           m_view.current().lights[static_cast<std::size_t>(index)].lastError == error;
}

void LinkHealth::failed(LinkId link, const std::string& error) {
    const int index = indexOf(link);
    // A repeat is skipped only while the link is still failing with the same text. After a success
    // in between, the same error is recorded again with a new time.
    if (index < 0 || still(index, LinkLevel::Failing, error)) {
        return;
    }
    // The error must be stored before set(), which builds the tool-tip from it.
    recordError(index, error);
    set(index, LinkLevel::Failing, error);
}

void LinkHealth::waiting(LinkId link, const std::string& why) {
    const int index = indexOf(link);
    if (index < 0 || still(index, LinkLevel::Slow, why)) {
        return;
    }
    recordError(index, why);
    set(index, LinkLevel::Slow, why);
}

void LinkHealth::unused(LinkId link, const std::string& why) {
    const int index = indexOf(link);
    // The last error is left in place, so the tool-tip goes on showing it.
    if (index >= 0) {
        set(index, LinkLevel::Unused, why);
    }
}

void LinkHealth::tick(EngineClock::time_point now) {
    std::map<int, EngineClock::duration> longest;
    for (const auto& [number, call] : m_calls) {
        const int index = indexOf(call.link);
        const EngineClock::duration waited = now - call.began;
        // The slow bound is tested first because longest[index] creates a zero entry when read;
        // otherwise links with only fresh calls would turn amber in the loop below. With waits of
        // 2500 and 7300 ms on one link, 7300 is kept and shown as 7 seconds.
        if (index >= 0 && waited > m_settings.slow && waited > longest[index]) {
            longest[index] = waited;
        }
    }
    for (const auto& [index, waited] : longest) {
        // A link already failing stays red: a late call does not make it any better.
        const LinkLevel level = m_states[static_cast<std::size_t>(index)].level;
        if (level != LinkLevel::Failing) {
            set(index, LinkLevel::Slow,
                "等待应答已 " + std::to_string(millisecondsOf(waited) / 1000) + " 秒");
        }
    }
}

void LinkHealth::recordError(int index, const std::string& error) {
    LinkLight& light = m_view.edit().lights[static_cast<std::size_t>(index)];
    light.lastError = error;
    light.lastErrorTime = m_localTime ? m_localTime() : std::string();
}

void LinkHealth::set(int index, LinkLevel level, std::string detail) {
    State& state = m_states[static_cast<std::size_t>(index)];
    // This is a copy because refresh() rewrites the light in place. After recordError() it already
    // holds the new error but still the old tool-tip, so the comparison below notices the change.
    const LinkLight before = m_view.current().lights[static_cast<std::size_t>(index)];
    state.level = level;
    state.detail = std::move(detail);
    refresh(index);
    if (m_view.current().lights[static_cast<std::size_t>(index)] != before || before.level != level) {
        m_view.publish();
    }
}

// Only rebuilds the light and leaves publishing to the caller, which lets the constructor fill the
// whole strip and publish once.
void LinkHealth::refresh(int index) {
    const State& state = m_states[static_cast<std::size_t>(index)];
    LinkLight& light = m_view.edit().lights[static_cast<std::size_t>(index)];
    light.level = state.level;
    std::string tip = light.name + "：" + linkLevelText(state.level);
    if (!state.detail.empty()) {
        tip += "（" + state.detail + "）";
    }
    tip += "\n最近错误：";
    tip += light.lastError.empty() ? std::string("无") : light.lastErrorTime + " " + light.lastError;
    light.toolTip = std::move(tip);
}

} // namespace corvel
