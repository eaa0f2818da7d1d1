// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cloudsim/fault_table.h"
#include "cloudsim/request_log.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvel::cloudsim {

struct CloudSimOptions {
    int port = 0;                  ///< 0 = any free port
    int threads = 32;              ///< worker threads serving connections
    std::size_t logLimit = 100000; ///< request log entries kept
    std::string codePage = "GBK";  ///< the program's system code page
    /// A connection idle this long is closed by the server (announced in its Keep-Alive header).
    int keepAliveSeconds = 5;
};

/// The car-park cloud service simulator: a real HTTP server on 127.0.0.1 serving the cloud's
/// endpoints for a seeded car park, plus the control API under /_sim/. Every method is
/// thread-safe; requests are served on the server's own threads between start() and stop().
class CloudSim {
public:
    explicit CloudSim(CloudSimOptions options = {});
    ~CloudSim();
    CloudSim(const CloudSim&) = delete;
    CloudSim& operator=(const CloudSim&) = delete;

    /// Replaces the car parks with the seed and keeps it for reset(). The error text when the
    /// seed is malformed (the current state is then kept).
    std::optional<std::string> seed(const nlohmann::json& seed);
    std::optional<std::string> seedFile(const std::filesystem::path& path);
    /// Back to the last seed: car parks, clock, faults and request log.
    void reset();

    /// Binds 127.0.0.1 and serves. False when the port cannot be bound.
    bool start();
    void stop();
    int port() const;
    /// "http://127.0.0.1:" + port
    std::string baseUrl() const;

    /// TCP connections accepted since start: with keep-alive, many requests share one.
    std::uint64_t connectionsAccepted() const;

    std::vector<LoggedRequest> requests(std::uint64_t since = 0) const;
    /// The logged requests to this path, oldest first.
    std::vector<LoggedRequest> requestsTo(const std::string& path) const;
    void clearRequests();
    const RequestLog& requestLog() const;

    void setFault(Fault fault);
    void clearFaults();
    std::vector<Fault> faults() const;

    /// The driver paid the stay online (see payOnline). False for an unknown or finished stay.
    bool markPaid(const std::string& inoutid);
    /// The Session member "closegate" that logins of this car park receive.
    bool setCloseGate(const std::string& parkinglotId, const std::string& value);
    /// Moves the simulator's clock (stays, fees, the 5 s rule) forward.
    void advanceClock(std::chrono::seconds seconds);
    /// Car parks, lanes, passages and barrier commands as JSON.
    nlohmann::json state() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace corvel::cloudsim
