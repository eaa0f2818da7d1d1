// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/scheduler.h"
#include "app/strand.h"
#include "app/task.h"
#include "console/road/passage_report.h"
#include "console/road/road_ports.h"
#include "console/shell/console_lanes.h"
#include "devices/lane_event_router.h"
#include "devices/lane_handover.h"
#include "store/in_out_record_repository.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace corvel {

/// What the local monthly cards say of a plate.
enum class LocalCard {
    None,    ///< no card
    Valid,   ///< a card whose expiry has not passed
    Expired, ///< the newest card of the plate expired, or its expiry is no date
};

/// The record a passage starts with the moment its plate is handed over: the lane's camera, serial,
/// name and direction, the plate, the picture and the operator on duty. The amount and the remark
/// come with the report.
Passage arrivedPassage(const ConsoleLane& lane, const LaneHandover& handover, std::string worker);

/// The road of a plate through the booth console: every lane's events run on the lane's own
/// strand, one at a time in arrival order, while the other lanes go on (a lane waiting for the
/// cloud holds up nobody else). An event runs HandleLaneEvent and then ReportPassage. Owned by the
/// console; destroying it cancels what its lanes still wait for.
class PlateRoad {
public:
    PlateRoad(Scheduler& scheduler, RoadPorts ports, RoadHooks hooks, RoadSettings settings,
              std::vector<ConsoleLane> lanes);
    ~PlateRoad();
    PlateRoad(const PlateRoad&) = delete;
    PlateRoad& operator=(const PlateRoad&) = delete;

    /// Records the passage's arrival in the ledger (when the hooks give one) and queues the event on
    /// its lane's strand. Any thread (the lane event router's sinks call it on library threads).
    /// Events of lanes outside 1..8 are dropped.
    void accept(LaneHandover handover);
    /// Registers lanes 1..8 with the router; keep the registrations while the road exists and drop
    /// them before it goes.
    std::vector<LaneEventRouter::Registration> registerLanes(LaneEventRouter& router);

    /// One plate event of lane handover.lane, up to and including its report. Engine thread.
    Task<void> HandleLaneEvent(LaneHandover handover);
    /// The local monthly card of a plate (the console's own connection).
    LocalCard LookupLocalCard(const std::string& plate);

    /// Events queued or running on all lanes. Engine thread.
    std::size_t pending() const;

private:
    const LaneItem& record(int lane) const;
    Task<void> refreshFreeSpaces(int lane);
    Task<double> queryFee(int lane, std::string plate);
    bool on(ConsoleSwitch which) const;

    Scheduler& m_scheduler;
    RoadPorts m_ports;
    RoadHooks m_hooks;
    RoadSettings m_settings;
    std::vector<ConsoleLane> m_lanes;
    PassageReport m_report;
    /// Last: their tasks reach into everything above and go first.
    std::array<std::unique_ptr<Strand>, kLaneAreas> m_strands;
};

} // namespace corvel
