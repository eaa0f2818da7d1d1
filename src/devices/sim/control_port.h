// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corvel::camsim {

class SimNetwork;

/// The site's control port: a loopback HTTP server over the network's controls.
///   GET  /cameras                    cameras and their state (no passwords or keys)
///   POST /recognise {"ip","plate","colour","type","command"}  -> {"delivered": n}; command is
///                                    the Hikvision alarm command (0x2800 when missing)
///   GET  /serial?ip=...              {"ip","hex","frames":[{"hex","text"|"error"}]}: bytes that
///                                    reached the serial channel, each send read as a board frame
///   GET  /barrier?ip=...             {"ip","events":[{"time","call","action"}]}
///   POST /camera {"ip","reachable","delayMs"}  changes reachability or response delay
///   POST /refuse {"calls": [...]}    the simulated libraries refuse these entry points (by name)
///                                    from now on; an empty list refuses nothing
///   POST /search {"held": true|false}  holds the device searches' replies back, or lets them go
///   GET  /libraries                  {"NetSDK":{"initialised","initialisations","cleanUps"},...}
///                                    the libraries' initialisation calls so far
class ControlPort {
public:
    explicit ControlPort(SimNetwork& network);
    ~ControlPort();
    ControlPort(const ControlPort&) = delete;
    ControlPort& operator=(const ControlPort&) = delete;

    /// Listens on 127.0.0.1:port (0 = a free port, written as decimal text to portFile).
    bool start(int port, const std::filesystem::path& portFile, std::string& error);
    int port() const { return m_port; }

private:
    void routes();

    SimNetwork& m_network;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

/// Bytes as hex text: "AA 55 01".
std::string hexText(const std::string& bytes);

} // namespace corvel::camsim
