// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devices/sim/sim_network.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvel::camsim {

/// A library's device search: reports every reachable camera of one family from a thread of its
/// own, each after its response delay, until the search ends or is stopped.
class SearchThread {
public:
    ~SearchThread() { stop(); }

    void start(const std::string& family, std::function<void(const SimCamera&)> report);
    void stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace corvel::camsim
