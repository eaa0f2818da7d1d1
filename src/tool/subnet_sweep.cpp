// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/subnet_sweep.h"

#include "platform/icmp_probe.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace corvel {

// Sweeps subnets on a thread of its own for hosts that answer a ping and, among those the receiver
// lists, for an open camera port. Worker and owner hold one Shared block through shared_ptr, so a
// worker left behind can finish after its SubnetSweep is gone. The running flag asks the worker to
// stop, while the mutex guards the callbacks and the end signal. The owner parts from the thread
// by joining it or, in abandon() and a timed-out stop(), by detaching it.
bool SystemHostProbe::ping(const std::string& ip) {
    return PingHost(ip, m_pingTimeout);
}

bool SystemHostProbe::probePort(const std::string& ip, std::uint16_t port) {
    return ProbeTcpPort(ip, port, m_connectTimeout);
}

bool isSubnetPrefix(const std::string& prefix) {
    return isIpv4Address(prefix + ".0");
}

// subnets and probe are set before the thread starts and only read afterwards, so they need no
// lock; callbacks and done do.
struct SubnetSweep::Shared {
    std::vector<std::string> subnets;
    std::shared_ptr<HostProbe> probe;
    std::atomic<bool> running{false};

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    Callbacks callbacks; // emptied when the worker is left behind

    /// Calls a callback unless the worker was left behind; under the lock, so leaving it behind
    /// waits for a call in progress.
    template <typename Fn> void call(Fn&& fn) {
        // The mutex is not recursive: a callback that called stop() or abandon() on its own sweep
        // would deadlock.
        std::lock_guard lock(mutex);
        fn(callbacks);
    }
};

SubnetSweep::SubnetSweep(std::vector<std::string> subnets, std::shared_ptr<HostProbe> probe,
                         Callbacks callbacks)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->subnets = std::move(subnets);
    m_shared->probe = std::move(probe);
    m_shared->callbacks = std::move(callbacks);
}

SubnetSweep::~SubnetSweep() {
    m_shared->running = false;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void SubnetSweep::start() {
    if (m_thread.joinable()) {
        return;
    }
    m_shared->running = true;
    // Captures the shared state and not this, which a detached worker may outlive.
    m_thread = std::thread([shared = m_shared] { run(shared); });
}

bool SubnetSweep::stop(std::chrono::milliseconds bound) {
    m_shared->running = false;
    if (!m_thread.joinable()) {
        return true;
    }
    std::unique_lock lock(m_shared->mutex);
    // The wait releases the mutex, so the worker can finish its callbacks and set done meanwhile.
    if (m_shared->ended.wait_for(lock, bound, [this] { return m_shared->done; })) {
        lock.unlock();
        m_thread.join();
        return true;
    }
    // Still blocked in a probe: cut it off from the callbacks and let it end by itself. It keeps
    // its own share of the state, so nothing it touches goes away under it.
    m_shared->callbacks = {};
    lock.unlock();
    m_thread.detach();
    return false;
}

void SubnetSweep::abandon() {
    m_shared->running = false;
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->callbacks = {};
    }
    // It keeps its own share of the state, so nothing it touches goes away under it.
    m_thread.detach();
}

bool SubnetSweep::running() const {
    return m_shared->running;
}

void SubnetSweep::run(const std::shared_ptr<Shared>& shared) {
    const int total = totalHosts(shared->subnets.size());
    int done = 0;
    const auto progress = [&] {
        shared->call([&](Callbacks& c) {
            if (c.progress) {
                c.progress(done, total);
            }
        });
    };
    for (const std::string& prefix : shared->subnets) {
        // One subnet counts 254 hosts, .1 and .2 to .254. If the first one's .1 is silent, done
        // jumps from 1 to 254.
        const int subnetEnd = done + totalHosts(1);
        if (!shared->running) {
            break;
        }
        ++done;
        if (!isSubnetPrefix(prefix) || !shared->probe->ping(prefix + ".1")) {
            done = subnetEnd;
            progress();
            continue;
        }
        progress();
        for (int host = kSweepFirstHost; host <= kSweepLastHost && shared->running; ++host) {
            const std::string address = prefix + "." + std::to_string(host);
            if (shared->probe->ping(address)) {
                // Shared with the reply function, which may be called after the worker has given
                // up waiting. A second call would throw, as a promise takes one value.
                auto listed = std::make_shared<std::promise<bool>>();
                auto answer = listed->get_future();
                // Stays false when the callbacks were emptied or answered is unset; nobody would
                // reply then, so the wait is skipped.
                bool asked = false;
                shared->call([&](Callbacks& c) {
                    if (c.answered) {
                        asked = true;
                        c.answered(address, [listed](bool value) { listed->set_value(value); });
                    }
                });
                bool isNew = false;
                // Waits in 20 ms slices to notice a stop. A reply that never comes holds the sweep
                // here until it is stopped.
                while (asked && shared->running) {
                    if (answer.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
                        isNew = answer.get();
                        break;
                    }
                }
                if (isNew && shared->running && shared->probe->probePort(address, kSweepCameraPort)) {
                    shared->call([&](Callbacks& c) {
                        if (c.probed) {
                            c.probed(address);
                        }
                    });
                }
            }
            ++done;
            progress();
        }
        done = subnetEnd;
    }
    // Cleared before finished is called, so running() is already false there; done follows last,
    // so a stop() that returns true means finished has returned.
    shared->running = false;
    shared->call([](Callbacks& c) {
        if (c.finished) {
            c.finished();
        }
    });
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->ended.notify_all();
}

} // namespace corvel
