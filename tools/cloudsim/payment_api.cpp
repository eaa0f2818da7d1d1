// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloudsim/endpoints.h"

namespace corvel::cloudsim {

bool payOnline(SimState&, const std::string&) {
    return false;
}

void addPaymentRoutes(Routes&) {}

} // namespace corvel::cloudsim
