// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/endpoints.h"

namespace corvel::cloudsim {

void addWebRoutes(Routes&) {}

} // namespace corvel::cloudsim
