// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/sim_state.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvel::cloudsim {

/// Builds a fresh simulated cloud from a seed document (car parks with their accounts, lanes,
/// tariff, monthly cards and the cars already inside). Nullopt, with the reason, when the seed is
/// malformed; nothing is half-loaded.
std::optional<SimState> loadSeed(const nlohmann::json& seed, std::string& error);

/// The current state as a document (car parks, lanes, passages, barrier commands), for tests and
/// for a person looking at the simulator. Passwords and tokens are left out.
nlohmann::json describeState(SimState& state);

} // namespace corvel::cloudsim
