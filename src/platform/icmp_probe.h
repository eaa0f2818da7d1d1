// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvel {

/// Sends one ICMP echo request without payload to a dotted IPv4 address and waits up to timeout
/// for its reply. True when the reply came. Uses an unprivileged ICMP datagram socket where the
/// system allows one, else a raw ICMP socket (which needs the right to open raw sockets); false
/// when neither can be opened or the text is not an IPv4 address. Thread-safe.
bool PingHost(const std::string& ip, std::chrono::milliseconds timeout = std::chrono::milliseconds(1));

/// Connects to a dotted IPv4 address and TCP port, closing the socket at once. True when the
/// connection was made within timeout; false for a refusal, the time-out or an invalid address.
/// Thread-safe.
bool ProbeTcpPort(const std::string& ip, std::uint16_t port,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

/// True when text is a dotted IPv4 address of four decimal numbers 0..255 ("192.168.1.5").
bool isIpv4Address(const std::string& text);

} // namespace corvel
