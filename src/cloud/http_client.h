// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvel {

/// The largest reply body read into memory: every cloud reply is a small JSON text or page.
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

/// One part of a multipart form.
struct FormPart {
    std::string name;
    std::string value;       ///< a text part's bytes
    std::string filePath;    ///< not empty: a file part, read from this file when the call is sent
    std::string contentType; ///< of a file part
};

/// One request to the cloud service.
struct HttpCall {
    std::string url;
    std::string body;      ///< bytes sent as they are; empty means GET
    int timeoutMs = 10000; ///< bounds the whole call, name lookup and connect included; <= 0: none
    std::size_t maxReplyBytes = kMaxReplyBytes; ///< a longer reply is not read: Failed
    /// Not empty: a POST of these parts as multipart/form-data, in order, instead of the body. A
    /// file part whose file cannot be read fails the call.
    std::vector<FormPart> form{};
};

/// How a request ended.
struct HttpOutcome {
    enum class Kind {
        Ok,                  ///< the server answered with a status below 400
        ErrorStatus,         ///< the server answered with a status of 400 or more
        UnsupportedProtocol, ///< the address is not http:// or https://
        Failed,              ///< no answer: no connection, time-out, name not found, bad address, a reply
                             ///< larger than the call allows
    };
    Kind kind = Kind::Failed;
    long status = 0;       ///< HTTP status when the server answered
    std::string body;      ///< response body byte for byte, also the one sent with an error status
    std::string errorText; ///< ErrorStatus: the status line ("HTTP/1.1 500 Internal Server Error");
                           ///< otherwise the transport's own description of the failure
};

/// The HTTP transport under the cloud requests; engine tests put a fake in its place.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    /// POST of the body's bytes (content type "text/html", HTTP/1.0) when the body is not empty,
    /// else GET. Blocks the calling thread until the reply or the time-out. Never throws.
    virtual HttpOutcome send(const HttpCall& call) = 0;
};

/// HttpClient on libcurl: no proxy, no redirects followed, http and https only. Safe to use from
/// several threads at once. Connections are kept alive between requests in one pool per client
/// (the program makes one client), so a request to a host already talked to pays no handshake. A
/// connection is reused only while the server would still hold it open (its Keep-Alive timeout,
/// less a margin; 3 idle seconds when it does not say); one it closed meanwhile is replaced by a new
/// one before anything is sent. When a reused connection breaks after a request went out on it and
/// before any reply, a GET is sent once more on a new connection, but a POST is not: it may have
/// reached the server, and a passage must not reach the cloud twice. The call then fails.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;
    HttpOutcome send(const HttpCall& call) override;

private:
    struct Pool;
    /// Shared with every request under way: a request abandoned at shutdown may end after the
    /// client is gone, and puts its handle back into the pool it took it from.
    std::shared_ptr<Pool> m_pool;
};

} // namespace corvel
