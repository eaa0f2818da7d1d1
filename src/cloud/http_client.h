// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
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

/// HttpClient on libcurl: a fresh handle per request, no connection reuse, no proxy, no
/// redirects followed, http and https only. Safe to use from several threads at once.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    HttpOutcome send(const HttpCall& call) override;
};

} // namespace corvel
