// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/icmp_probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>

namespace corvel {
namespace {

// Finds out whether an IPv4 host or one of its TCP ports answers, waiting in poll() against a
// steady-clock deadline. Both probes parse the address first and hand the descriptor to a Socket,
// so that each return path closes it. The ping builds its echo request by hand, then sifts
// incoming packets until one matches or the time is up. The TCP probe starts a non-blocking
// connect and reads the outcome from the socket. The calls share no state but an atomic sequence
// counter.
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::size_t kEchoHeaderSize = 8;
// Room for an IP header of up to 24 bytes (20 without options) and the 8-byte echo header; the
// rest of a longer packet is cut off, which does not matter as nothing behind those headers is
// read.
constexpr std::size_t kReplyBufferSize = 32;

/// Closes the descriptor when it goes out of scope.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::optional<sockaddr_in> parseAddress(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
        return std::nullopt;
    }
    return address;
}

// Internet checksum: big-endian 16-bit words are summed with the carries added back, then
// inverted; an odd last byte counts as a high half. For id 0x1234 and sequence 1, the words
// 0x0800, 0, 0x1234 and 1 give 0x1A35, so the result is 0xE5CA.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (size % 2 == 1) {
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    }
    // Repeated because folding can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped to zero because poll() takes a negative timeout as "wait without limit".
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

/// Identifies our request among the echo replies a raw socket sees (it sees every ICMP packet of
/// the host, our own request on loopback included).
std::uint16_t nextSequence() {
    // Atomic so that pings running at once in several threads get different numbers; it wraps from
    // 65535 to 0.
    static std::atomic<std::uint16_t> sequence{0};
    return ++sequence;
}

} // namespace

bool PingHost(const std::string& ip, std::chrono::milliseconds timeout) {
    const auto target = parseAddress(ip, 0);
    if (!target) {
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Kept for the receive loop: a raw socket also delivers the IP header and other programs'
    // replies, so both the offset and the matching depend on it.
    const bool raw = fd < 0;
    if (raw) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    const Socket socket(fd);
    if (!socket.valid()) {
        return false;
    }
    // The field has 16 bits, so a larger process id is cut: 70000 becomes 4464.
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = nextSequence();
    std::array<std::uint8_t, kEchoHeaderSize> request{kEchoRequest,
                                                      0,
                                                      0,
                                                      0,
                                                      static_cast<std::uint8_t>(id >> 8),
                                                      static_cast<std::uint8_t>(id & 0xFF),
                                                      static_cast<std::uint8_t>(sequence >> 8),
                                                      static_cast<std::uint8_t>(sequence & 0xFF)};
    // Must be computed while bytes 2 and 3 are still zero, because the sum covers its own field.
    const std::uint16_t sum = checksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum & 0xFF);
    // One deadline for the whole wait: interrupted polls and unrelated packets use up the same
    // time and do not start it again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (::sendto(socket.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&*target),
                 sizeof *target) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    for (;;) {
        pollfd wait{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(remaining(deadline).count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        std::array<std::uint8_t, kReplyBufferSize> reply{};
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(socket.fd(), reply.data(), reply.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got <= 0) {
            return false;
        }
        std::size_t offset = 0;
        if (raw) {
            offset = static_cast<std::size_t>(reply[0] & 0x0F) * 4; // the IP header comes first
        }
        const auto size = static_cast<std::size_t>(got);
        const bool fromTarget = from.sin_addr.s_addr == target->sin_addr.s_addr;
        // The size test comes before the reads at offset, so a header length stated in the packet
        // cannot lead past the bytes received. An echo request, type 8, fails the type test.
        if (fromTarget && size >= offset + kEchoHeaderSize && reply[offset] == kEchoReply) {
            // A datagram socket gets only its own replies (the system rewrites the id).
            const std::uint16_t replyId =
                static_cast<std::uint16_t>(reply[offset + 4] << 8 | reply[offset + 5]);
            const std::uint16_t replySequence =
                static_cast<std::uint16_t>(reply[offset + 6] << 8 | reply[offset + 7]);
            if (!raw || (replyId == id && replySequence == sequence)) {
                return true;
            }
        }
        // Needed when unrelated packets keep arriving: poll() with a zero timeout would still
        // report them as ready and the loop would go on past the deadline.
        if (remaining(deadline).count() == 0) {
            return false;
        }
    }
}

bool ProbeTcpPort(const std::string& ip, std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto target = parseAddress(ip, port);
    if (!target) {
        return false;
    }
    // Non-blocking, so connect() returns at once with EINPROGRESS and our timeout applies, not the
    // system's much longer one.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return false;
    }
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&*target), sizeof *target) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd wait{socket.fd(), POLLOUT, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(remaining(deadline).count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        // A failed connect makes the socket ready as well, so readiness alone proves nothing;
        // SO_ERROR is 0 for a connection and holds, for example, ECONNREFUSED for a refusal.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            return false;
        }
        return error == 0;
    }
}

bool isIpv4Address(const std::string& text) {
    return parseAddress(text, 0).has_value();
}

} // namespace corvel
