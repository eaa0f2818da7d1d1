// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/lane_control.h"

namespace corvel {

void LaneControl::submit(Command command) {
    m_thread.submit([command = std::move(command)](const WorkerPool::Delivery&) { command(); });
}

} // namespace corvel
