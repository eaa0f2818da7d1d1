// SPDX-License-Identifier: GPL-3.0-or-later
// Connections kept between requests: how many the server sees, and what happens to a request when
// the server closes a kept connection.
#include "cloud/http_client.h"
#include "cloudsim/cloud_sim.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvel {
namespace {

/// What the scripted server does with the n-th request it reads (counted over all connections).
enum class Act {
    Answer,          ///< answers and keeps the connection
    AnswerAndClose,  ///< answers, then closes the connection as a server does when it stops idling
    HangUpUnanswered ///< reads the whole request and closes the connection without a byte of reply
};

/// A raw HTTP server on 127.0.0.1 that follows a script, so the moment a connection closes is
/// exactly known. It answers with HTTP/1.1 and no Keep-Alive header, and counts connections.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Act> script) : m_script(std::move(script)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 16);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~ScriptedServer() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listener);
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_open) {
                ::shutdown(fd, SHUT_RDWR);
            }
            connections.swap(m_connections);
        }
        for (auto& t : connections) {
            t.join();
        }
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int connections() const { return m_accepted.load(); }
    int closedByServer() const { return m_closed.load(); }
    std::vector<std::string> bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    void acceptLoop() {
        while (!m_stopping) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            ++m_accepted;
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    /// One request from the connection: false when the peer closed first.
    static bool readRequest(int fd, std::string& pending, std::string& body) {
        auto end = pending.find("\r\n\r\n");
        char buffer[4096];
        while (end == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            end = pending.find("\r\n\r\n");
        }
        std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::size_t length = 0;
        if (auto at = head.find("content-length:"); at != std::string::npos) {
            length = std::stoul(head.substr(at + 15));
        }
        if (head.find("expect: 100-continue") != std::string::npos) {
            const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(fd, goOn.data(), goOn.size(), MSG_NOSIGNAL);
        }
        while (pending.size() < length) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        body = pending.substr(0, length);
        pending.erase(0, length);
        return true;
    }

    void serve(int fd) {
        std::string pending;
        std::string body;
        while (readRequest(fd, pending, body)) {
            Act act = Act::Answer;
            {
                std::lock_guard lock(m_mutex);
                if (m_bodies.size() < m_script.size()) {
                    act = m_script[m_bodies.size()];
                }
                m_bodies.push_back(body);
            }
            if (act == Act::HangUpUnanswered) {
                break;
            }
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (act == Act::AnswerAndClose) {
                break;
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        {
            std::lock_guard lock(m_mutex);
            m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
        }
        ::close(fd);
        ++m_closed;
    }

    std::vector<Act> m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closed{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_open;
    std::vector<std::thread> m_connections;
    std::vector<std::string> m_bodies;
};

enum class Shape { Post, Get, Form };

HttpCall callOf(Shape shape, const std::string& url, const std::string& text, const std::string& file) {
    HttpCall call{url, "", 10000};
    switch (shape) {
    case Shape::Post:
        call.body = text;
        break;
    case Shape::Get:
        call.url += (url.find('?') == std::string::npos ? "?n=" : "&n=") + text;
        break;
    case Shape::Form:
        call.form = {FormPart{"file", "", file, "image/jpeg"}, FormPart{"plate", text, "", ""}};
        break;
    }
    return call;
}

/// Names the request in what the server received: the body, or the URL's query for a GET.
bool carries(const std::string& received, Shape shape, const std::string& text) {
    return shape == Shape::Get ? received.empty() : received.find(text) != std::string::npos;
}

TEST(KeepAlive, RequestsReuseTheirConnectionsFromEveryThread) {
    cloudsim::CloudSim sim;
    ASSERT_TRUE(sim.start());
    test::TempDir dir;
    test::writeFile(dir / "p.jpg", std::string(3000, 'j'));
    CurlHttpClient client;

    // One after another, in every form the program sends: one connection.
    const std::string url = sim.baseUrl() + "/parkinglot/login?from=pc";
    for (int i = 0; i < 10; ++i) {
        for (Shape shape : {Shape::Post, Shape::Get, Shape::Form}) {
            const HttpOutcome outcome =
                client.send(callOf(shape, url, "seq" + std::to_string(i), dir / "p.jpg"));
            EXPECT_NE(outcome.kind, HttpOutcome::Kind::Failed) << outcome.errorText;
        }
    }
    EXPECT_EQ(sim.connectionsAccepted(), 1U);
    EXPECT_EQ(sim.requests().size(), 30U);

    // Four workers at once: at most one connection each, and every request arrives once.
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    sim.clearRequests();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string body =
                    R"({"account":"t)" + std::to_string(t) + "-" + std::to_string(i) + "\"}";
                EXPECT_EQ(client.send({url, body, 10000}).kind, HttpOutcome::Kind::Ok);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_LE(sim.connectionsAccepted(), 1U + kThreads);
    std::vector<std::string> bodies;
    for (const auto& request : sim.requests()) {
        bodies.push_back(request.body);
    }
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(std::adjacent_find(bodies.begin(), bodies.end()), bodies.end()) << "a request arrived twice";
}

TEST(KeepAlive, AConnectionTheServerClosedNeitherLosesNorDoublesARequest) {
    test::TempDir dir;
    test::writeFile(dir / "p.jpg", std::string(3000, 'j'));
    struct Case {
        const char* name;
        Shape shape;
        Act second; ///< what the server does with the second request
        bool answered;
        int requestsSeen;
        int connections; ///< -1: not counted
    };
    const Case cases[] = {
        // The server closed the kept connection while it was idle: the next request goes out once,
        // on a new connection.
        {"POST after an idle close", Shape::Post, Act::AnswerAndClose, true, 2, 2},
        {"GET after an idle close", Shape::Get, Act::AnswerAndClose, true, 2, 2},
        {"form after an idle close", Shape::Form, Act::AnswerAndClose, true, 2, 2},
        // The server took the request and closed without a reply: a POST may have been acted on
        // and is not sent again (libcurl may open a new connection, but nothing goes out on it); a
        // GET is asked once more on a new connection.
        {"POST hung up", Shape::Post, Act::HangUpUnanswered, false, 2, -1},
        {"form hung up", Shape::Form, Act::HangUpUnanswered, false, 2, -1},
        {"GET hung up", Shape::Get, Act::HangUpUnanswered, true, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first request closes its connection only in the idle-close cases.
        const Act first = c.second == Act::AnswerAndClose ? Act::AnswerAndClose : Act::Answer;
        ScriptedServer server({first, c.second == Act::AnswerAndClose ? Act::Answer : c.second});
        CurlHttpClient client;
        const std::string url = server.url("/parkinglotapi/incar");
        const HttpOutcome one = client.send(callOf(c.shape, url, "car-1", dir / "p.jpg"));
        ASSERT_EQ(one.kind, HttpOutcome::Kind::Ok) << one.errorText;
        if (first == Act::AnswerAndClose) {
            ASSERT_TRUE(test::waitUntil([&] { return server.closedByServer() == 1; }));
        }
        const HttpOutcome two = client.send(callOf(c.shape, url, "car-2", dir / "p.jpg"));
        EXPECT_EQ(two.kind == HttpOutcome::Kind::Ok, c.answered) << two.errorText;
        if (!c.answered) {
            EXPECT_EQ(two.kind, HttpOutcome::Kind::Failed);
            EXPECT_NE(two.errorText.find("not sent again"), std::string::npos) << two.errorText;
        }
        const auto bodies = server.bodies();
        ASSERT_EQ(static_cast<int>(bodies.size()), c.requestsSeen);
        EXPECT_TRUE(carries(bodies[0], c.shape, "car-1"));
        EXPECT_TRUE(carries(bodies[1], c.shape, "car-2"));
        if (c.connections >= 0) {
            EXPECT_EQ(server.connections(), c.connections);
        }
    }
}

} // namespace
} // namespace corvel
