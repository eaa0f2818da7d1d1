// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"

namespace corvel {

const char* programVersion() {
    return CORVEL_VERSION;
}

} // namespace corvel
