// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/sim/search_thread.h"

namespace corvel::camsim {
namespace {

constexpr auto kHeldLookAgain = std::chrono::milliseconds(5);

} // namespace

void SearchThread::start(const std::string& family, std::function<void(const SimCamera&)> report) {
    stop();
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_thread = std::thread([this, family, report = std::move(report)] {
        for (const SimCamera& camera : simNetwork().cameras()) {
            if (camera.family != family || !camera.reachable) {
                continue;
            }
            std::unique_lock wait(m_mutex);
            // Each camera answers after its response delay; a stop cuts the wait short.
            if (m_wake.wait_for(wait, std::chrono::milliseconds(camera.delayMs),
                                [this] { return !m_running; })) {
                return;
            }
            // The network does not signal a release: look again now and then.
            while (simNetwork().searchRepliesHeld()) {
                if (m_wake.wait_for(wait, kHeldLookAgain, [this] { return !m_running; })) {
                    return;
                }
            }
            wait.unlock();
            report(camera);
        }
    });
}

void SearchThread::stop() {
    std::thread search;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        search = std::move(m_thread);
    }
    m_wake.notify_all();
    if (search.joinable()) {
        search.join();
    }
}

} // namespace corvel::camsim
