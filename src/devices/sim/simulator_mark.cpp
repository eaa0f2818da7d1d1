// SPDX-License-Identifier: GPL-3.0-or-later
// Built into every simulated library, so the program can say its cameras are simulated.

#include "devices/simulator_mark.h"

extern "C" int CamSim_Simulator() {
    return 1;
}
