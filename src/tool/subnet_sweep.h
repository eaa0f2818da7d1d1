// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvel {

/// How the advanced search reaches hosts. Called on the sweep's worker thread.
class HostProbe {
public:
    virtual ~HostProbe() = default;
    /// True when the host answers one ICMP echo.
    virtual bool ping(const std::string& ip) = 0;
    /// True when a TCP connection to the port can be made.
    virtual bool probePort(const std::string& ip, std::uint16_t port) = 0;
};

/// HostProbe over PingHost and ProbeTcpPort.
class SystemHostProbe : public HostProbe {
public:
    explicit SystemHostProbe(std::chrono::milliseconds pingTimeout = std::chrono::milliseconds(1),
                             std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(1500))
        : m_pingTimeout(pingTimeout), m_connectTimeout(connectTimeout) {}
    bool ping(const std::string& ip) override;
    bool probePort(const std::string& ip, std::uint16_t port) override;

private:
    std::chrono::milliseconds m_pingTimeout;
    std::chrono::milliseconds m_connectTimeout;
};

/// Port that marks a host of the advanced search as an "hx" camera.
inline constexpr std::uint16_t kSweepCameraPort = 8000;
/// Hosts .2 to .254 of every subnet.
inline constexpr int kSweepFirstHost = 2;
inline constexpr int kSweepLastHost = 254;

/// The advanced search's worker: for each subnet prefix ("192.168.1") whose .1 answers a ping,
/// pings .2 to .254 in turn while it runs. An answering host is handed to the engine through
/// `answered`; the worker waits for the engine's reply (giving up as soon as the sweep is stopped)
/// and probes the camera port only of a host the engine listed, handing a connect over through
/// `probed`. Callbacks run on the worker and should only post to the engine.
class SubnetSweep {
public:
    struct Callbacks {
        /// The host answered the ping. The engine calls reply with whether it listed the host.
        std::function<void(const std::string& ip, std::function<void(bool listed)> reply)> answered;
        /// The listed host's camera port answered.
        std::function<void(const std::string& ip)> probed;
        /// Hosts done out of total (the hosts of a skipped subnet count as done).
        std::function<void(int done, int total)> progress;
        /// The sweep went through every subnet or was stopped.
        std::function<void()> finished;
    };

    /// Prefixes that are not three numbers 0..255 are skipped like a subnet whose .1 is silent.
    SubnetSweep(std::vector<std::string> subnets, std::shared_ptr<HostProbe> probe, Callbacks callbacks);
    /// Stops the worker (waiting as long as it takes).
    ~SubnetSweep();
    SubnetSweep(const SubnetSweep&) = delete;
    SubnetSweep& operator=(const SubnetSweep&) = delete;

    /// Sets the running flag and starts the worker. Once only.
    void start();
    /// Clears the running flag and waits at most bound for the worker to end. A worker that is
    /// still blocked in a probe after that is left to end on its own; it no longer calls back.
    /// True when it ended in time.
    bool stop(std::chrono::milliseconds bound);
    /// Clears the running flag and cuts the worker off from its callbacks at once, waiting only
    /// for a callback under way (a post); the worker ends on its own after its probe. Never waits
    /// for a probe: what the engine calls when a new search or the window's close replaces the
    /// sweep.
    void abandon();
    bool running() const;

    /// Number of hosts a sweep of n subnets goes through.
    static int totalHosts(std::size_t subnets) {
        return static_cast<int>(subnets) * (kSweepLastHost - kSweepFirstHost + 2);
    }

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

/// True for a prefix of three decimal numbers 0..255 ("192.168.1").
bool isSubnetPrefix(const std::string& prefix);

} // namespace corvel
