// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/endpoints.h"

namespace corvel::cloudsim {

class CloudSim;

/// The control API under /_sim/: seed and reset, online payments, "closegate", the clock, faults
/// and the request log. Control requests are neither logged nor subject to faults.
Reply handleControl(CloudSim& sim, const SimRequest& request, const CodePage& codePage);

} // namespace corvel::cloudsim
