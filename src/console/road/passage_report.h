// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "console/road/road_ports.h"
#include "console/shell/console_lanes.h"

#include <string>
#include <vector>

namespace corvel {

/// One passage as the lane event hands it to the report.
struct PassageInput {
    std::string cameraAddress; ///< the lane's address label
    std::string cameraSerial;  ///< the lane record's "sn"
    std::string plate;
    std::string laneName;
    std::string operatorAccount;
    std::string picturePath; ///< may be empty
    double fee = 0;          ///< four decimals
    std::string direction;   ///< "入场" or "出场"
    std::string feeText;     ///< the lane's fee label
    int lane = 0;
    std::int32_t colour = 0;
    /// The passage's key in the ledger (its record written on arrival); 0: write the record here.
    std::uint64_t passageKey = 0;
};

/// ReportPassage: tells the cloud of a passage (with the picture uploaded when "图片上传" is on),
/// acts on the answer in half-cloud mode, writes the IN_OUT_RECORD row and reloads the record
/// grid. Whatever the cloud does (no answer, an error, garbage, a 10 s wait) the passage gets its
/// local record. Engine thread; one report of a lane at a time (the lane's strand).
class PassageReport {
public:
    PassageReport(RoadPorts ports, RoadHooks hooks, RoadSettings settings, std::vector<ConsoleLane> lanes);

    Task<void> ReportPassage(PassageInput input);

private:
    const LaneItem& record(int lane) const;
    Task<std::string> uploadPicture(const PassageInput& input, std::string token, std::string parkinglotId);
    /// The passage's record as the report leaves it; unreportedReason is "" when the cloud took it.
    void writeRecord(const PassageInput& input, std::string photo, std::string other,
                     std::string unreportedReason);
    bool on(ConsoleSwitch which) const;

    RoadPorts m_ports;
    RoadHooks m_hooks;
    RoadSettings m_settings;
    std::vector<ConsoleLane> m_lanes;
};

} // namespace corvel
