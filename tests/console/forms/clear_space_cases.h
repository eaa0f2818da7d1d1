// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/cloud_sim.h"

#include <optional>
#include <vector>

namespace corvel::test {

/// One answer to "清除占位", shared by the fee tab and the picture view, which must read it alike.
struct ClearSpaceCase {
    const char* name;
    std::optional<cloudsim::Fault> fault; ///< none: the simulator's own answer
    /// The refusal shown; none: the attendant is told the space was cleared.
    std::optional<std::string> refusal;
};

inline std::vector<ClearSpaceCase> clearSpaceCases() {
    using cloudsim::Fault;
    using cloudsim::FaultKind;
    const std::string path = "/parkinglotapi/clearspace";
    return {
        {"accepted", std::nullopt, std::nullopt},
        {"a page, not JSON", Fault{path, FaultKind::Garbage, 0, "<html>ok</html>"}, std::nullopt},
        {"a bare 1", Fault{path, FaultKind::Garbage, 0, "1"}, std::nullopt},
        {"an empty body", Fault{path, FaultKind::Empty, 0, ""}, std::nullopt},
        {"JSON without a code", Fault{path, FaultKind::Garbage, 0, R"({"ok":true})"}, std::nullopt},
        {"refused with a message", Fault{path, FaultKind::Garbage, 0, R"({"code":3,"message":"车辆不在场"})"},
         "车辆不在场"},
        {"refused without a message", Fault{path, FaultKind::Garbage, 0, R"({"code":-1})"}, "操作失败"},
        {"server error", Fault{path, FaultKind::Status500, 0, R"({"code":0})"}, "操作失败"},
        {"connection dropped", Fault{path, FaultKind::Drop, 0, ""}, "操作失败"},
    };
}

} // namespace corvel::test
