// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tool/lane_registration.h"

#include <string>

namespace corvel {

/// Answers the lane direction question with "entry" and says so on standard output, so the
/// scripted registration needs no person.
class DemoDirection : public LaneDirectionChooser {
public:
    void AskLaneDirection(const std::string& question, const std::string& first, const std::string& second,
                          const std::string& cancel, Answer answer) override;
};

} // namespace corvel
