// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/cloud_transport.h"

#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <sstream>
#include <thread>

namespace corvel {
namespace {

// A reply in the system code page, with a NUL and a byte that is not UTF-8.
const std::string kReplyBytes =
    std::string("{\"code\":0,\"message\":\"\xbe\xa9", 23) + std::string("\0\xff\"}", 4);

// What the server saw of one request, copied so that it outlives the handler. hasContentType tells
// a missing header from an empty one, as both read as empty text.
struct Received {
    std::string method;
    std::string version;
    std::string contentType;
    bool hasContentType = false;
    std::string body;
};

/// An HTTP server on 127.0.0.1 that records what it receives.
class LoopbackServer {
public:
    // Registers the handlers, then binds, and only then starts the thread, so the port is known
    // and url() works as soon as the constructor returns.
    LoopbackServer() {
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            // Handlers run on the server's threads while the test reads through received(), so the
            // list is touched only under the lock.
            std::lock_guard lock(m_mutex);
            m_received.push_back({request.method, request.version, request.get_header_value("Content-Type"),
                                  request.has_header("Content-Type"), request.body});
            response.set_content(kReplyBytes, "text/plain");
        };
        m_server.Get("/reply", record);
        m_server.Post("/reply", record);
        m_server.Get("/fail", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("server says no", "text/plain");
        });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("nothing here", "text/plain");
        });
        // ?n=<count>[&chunked]: that many bytes, with or without announcing the length.
        m_server.Get("/bytes", [](const httplib::Request& request, httplib::Response& response) {
            const std::size_t count = std::stoul(request.get_param_value("n"));
            if (!request.has_param("chunked")) {
                response.set_content(std::string(count, 'x'), "text/plain");
                return;
            }
            response.set_chunked_content_provider(
                "text/plain", [count](std::size_t offset, httplib::DataSink& sink) {
                    // Each call hands over at most 64 KiB from the given offset: 100000 bytes go
                    // out as 65536 and then 34464.
                    const std::string piece(std::min<std::size_t>(64 * 1024, count - offset), 'x');
                    // A client that gives up early makes the write fail; returning false ends the
                    // response.
                    if (!sink.write(piece.data(), piece.size())) {
                        return false;
                    }
                    // No length was announced, so done() is what marks the end of the body.
                    if (offset + piece.size() == count) {
                        sink.done();
                    }
                    return true;
                });
        });
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            // Holds the reply back past the client's time-out. The 30 seconds are only a cap in
            // case nobody calls releaseSlow().
            m_releaseSlow.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
            response.set_content("too late", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // The order matters: a handler still waiting in /slow has to be let go first, or the join
    // could last until its 30 seconds run out. stop() then makes the listening call return, so the
    // thread can end.
    ~LoopbackServer() {
        releaseSlow();
        m_server.stop();
        m_thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Sets the flag under the waiting handler's mutex, so the wake-up cannot slip in between its
    // check and its wait. The flag stays set, so later /slow requests are answered at once.
    void releaseSlow() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_releaseSlow.notify_all();
    }
    // Returns a copy, so the caller can look through it without the lock.
    std::vector<Received> received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Guards m_released and m_received.
    std::mutex m_mutex;
    std::condition_variable m_releaseSlow;
    bool m_released = false;
    std::vector<Received> m_received;
};

/// A loopback socket: bound and then closed (nobody listens), or listening with a full queue and
/// never accepting, so a new connection is neither refused nor completed.
class LoopbackSocket {
public:
    // The address leaves the port at 0, so the system picks a free one and getsockname reads it
    // back. With `listening` false the socket is closed again, which leaves a port number that
    // refuses connections.
    explicit LoopbackSocket(bool listening) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (!listening) {
            ::close(m_fd);
            // Keeps the destructor from closing a descriptor number that may belong to something
            // else by then.
            m_fd = -1;
            return;
        }
        ::listen(m_fd, 0);
        // The queue is as short as listen allows, and these connections fill it. They are
        // non-blocking, since a connect that cannot complete would otherwise hold up the
        // constructor.
        for (int i = 0; i < 3; ++i) {
            int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
            m_fillers.push_back(filler);
        }
    }
    ~LoopbackSocket() {
        for (int filler : m_fillers) {
            ::close(filler);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptors a second time.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/reply"; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

// Gives each test its own server, folder, prompter and transport. Members are built in the order
// declared, so m_dir must stay before m_log, and all that m_transport is given must stay before
// it.
class HttpTest : public ::testing::Test {
protected:
    LoopbackServer m_server;
    test::TempDir m_dir;
    test::ScriptedPrompter m_prompter;
    DebugLog m_log{m_dir.path()};
    std::ostringstream m_console;
    CurlHttpClient m_client;
    CloudTransport m_transport{m_client, m_prompter, m_log, &m_console};

    std::string logged() { return test::readFile(m_log.path()); }
};

// The body decides the request: with text it goes out as an HTTP/1.0 POST with a content type,
// without text as an HTTP/1.1 GET that has none. Request and reply bytes must pass unchanged,
// including the NUL and the bytes that are not UTF-8.
TEST_F(HttpTest, SendsPostAndGetAsTheCloudExpects) {
    const std::string gbkBody = "{\"account\":\"\xd5\xc5\xc8\xfd\"}";
    EXPECT_EQ(m_transport.HttpRequest(m_server.url("/reply"), gbkBody, 10000), kReplyBytes);
    EXPECT_EQ(m_transport.HttpRequest(m_server.url("/reply"), "", 10000), kReplyBytes);

    const auto received = m_server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].version, "HTTP/1.0");
    EXPECT_EQ(received[0].contentType, "text/html");
    EXPECT_EQ(received[0].body, gbkBody);
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(received[1].version, "HTTP/1.1");
    EXPECT_FALSE(received[1].hasContentType);
    EXPECT_EQ(received[1].body, "");
    EXPECT_TRUE(m_prompter.messages().empty());
}

// A reply with an error status is shown to the user, while a refused connection, a time-out or a
// bad address gives only the empty reply.
TEST_F(HttpTest, FailuresGiveAnEmptyReplyAndShowOnlyHttpErrors) {
    LoopbackSocket closedPort(false);
    LoopbackSocket neverAccepts(true);
    struct Case {
        const char* name;
        std::string url;
        int timeoutMs;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"status 500", m_server.url("/fail"), 10000, {"HTTP Error: HTTP/1.1 500 Internal Server Error"}},
        {"status 404", m_server.url("/missing"), 10000, {"HTTP Error: HTTP/1.1 404 Not Found"}},
        {"closed port", closedPort.url(), 10000, {}},
        {"connect never completes", neverAccepts.url(), 300, {}},
        {"slow server", m_server.url("/slow"), 300, {}},
        {"malformed address", "http://127.0.0.1:99999999/", 1000, {}},
    };
    for (const auto& c : cases) {
        // A new prompter for each case, so its messages can be compared whole.
        test::ScriptedPrompter prompter;
        CloudTransport transport(m_client, prompter, m_log, &m_console);
        EXPECT_EQ(transport.HttpRequest(c.url, "", c.timeoutMs), "") << c.name;
        EXPECT_EQ(prompter.messages(), c.shown) << c.name;
    }
    // HttpRequest, unlike HttpRequestLogged, writes neither to the console nor to the log.
    EXPECT_EQ(m_console.str(), "");
    EXPECT_EQ(logged(), "");

    test::ScriptedPrompter prompter;
    CloudTransport transport(m_client, prompter, m_log, &m_console);
    // An unsupported scheme is shown too, although no server answered; only the prefix of its text
    // is checked.
    EXPECT_EQ(transport.HttpRequest("ftp://127.0.0.1/x", "", 1000), "");
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_TRUE(prompter.messages()[0].starts_with("HTTP Error: ")) << prompter.messages()[0];
}

// The limit itself is allowed: 100000 bytes pass a limit of 100000, and 100001 do not. A chunked
// reply has no length to judge beforehand, so it has to be stopped while it arrives.
TEST_F(HttpTest, AReplyLargerThanTheLimitFailsUnread) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool chunked;
        std::size_t limit;
        bool ok;
    };
    const std::size_t small = 100000;
    const Case cases[] = {
        {"announced length at the limit", small, false, small, true},
        {"announced length one byte over", small + 1, false, small, false},
        {"unannounced length at the limit", small, true, small, true},
        {"unannounced length far over", 4 * small, true, small, false},
        {"the default limit", kMaxReplyBytes + 1, true, kMaxReplyBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpCall call{m_server.url("/bytes?n=" + std::to_string(c.bytes) + (c.chunked ? "&chunked" : "")), "",
                      10000};
        // The last case leaves the field alone, so it tests the default that HttpCall brings
        // along.
        if (c.limit != kMaxReplyBytes) {
            call.maxReplyBytes = c.limit;
        }
        const HttpOutcome outcome = m_client.send(call);
        if (c.ok) {
            EXPECT_EQ(outcome.kind, HttpOutcome::Kind::Ok) << outcome.errorText;
            EXPECT_EQ(outcome.body.size(), c.bytes);
            continue;
        }
        EXPECT_EQ(outcome.kind, HttpOutcome::Kind::Failed);
        // The text names the limit, not the size of the reply.
        EXPECT_EQ(outcome.errorText, "reply larger than " + std::to_string(c.limit) + " bytes");
        EXPECT_EQ(outcome.body, "");
    }
}

// An HTTP error returns the server's body, prompts the user and prints to the console but is not
// logged. A failure without any reply does the reverse: it returns nothing and adds a line to the
// log.
TEST_F(HttpTest, LoggedVariantKeepsTheErrorBodyAndLogsOtherFailures) {
    EXPECT_EQ(m_transport.HttpRequestLogged(m_server.url("/fail"), "", 10000), "server says no");
    EXPECT_EQ(m_prompter.messages(),
              std::vector<std::string>{"HTTP Error: HTTP/1.1 500 Internal Server Error"});
    EXPECT_EQ(m_console.str(), "HTTP Protocol Error: HTTP/1.1 500 Internal Server Error\n");
    EXPECT_EQ(logged(), "");

    EXPECT_EQ(m_transport.HttpRequestLogged(m_server.url("/reply"), "", 10000), kReplyBytes);

    LoopbackSocket closedPort(false);
    EXPECT_EQ(m_transport.HttpRequestLogged(closedPort.url(), "", 10000), "");
    EXPECT_EQ(m_transport.HttpRequestLogged(m_server.url("/slow"), "", 300), "");
    // Still the one from /fail; neither the refused connection nor the time-out prompted.
    EXPECT_EQ(m_prompter.messages().size(), 1u);

    std::istringstream lines(logged());
    std::vector<std::string> messages;
    for (std::string line; std::getline(lines, line);) {
        // Drops the 20 characters of stamp; the CR before the line end stays on.
        messages.push_back(line.substr(20));
    }
    ASSERT_EQ(messages.size(), 2u) << logged();
    // The prefix has 8 characters and the CR left by getline makes 9, so more than 9 means there
    // is some error text.
    EXPECT_TRUE(messages[0].starts_with("AError: ") && messages[0].size() > 9) << messages[0];
    EXPECT_TRUE(messages[1].starts_with("AError: ") && messages[1].size() > 9) << messages[1];
}

TEST_F(HttpTest, WithoutAConsoleTheProtocolLineIsDropped) {
    // A null console must cost only the protocol line; the error body and the prompt stay as they
    // are.
    CloudTransport transport(m_client, m_prompter, m_log, nullptr);
    EXPECT_EQ(transport.HttpRequestLogged(m_server.url("/fail"), "", 10000), "server says no");
    EXPECT_EQ(m_prompter.messages().size(), 1u);
}

} // namespace
} // namespace corvel
