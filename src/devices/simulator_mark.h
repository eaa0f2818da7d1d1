// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the program tells our simulated camera libraries from a vendor's: every simulated library
// exports this entry point, which no vendor library has. Its presence is the only thing read.

inline constexpr const char* kSimulatorEntryPoint = "CamSim_Simulator";

extern "C" {

/// Exported by the simulated libraries only; answers 1.
int CamSim_Simulator();

} // extern "C"
