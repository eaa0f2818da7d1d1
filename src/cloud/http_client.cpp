// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace corvel {
namespace {

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

/// Idle handles kept for later requests; each holds at most one open connection.
constexpr std::size_t kMaxIdleHandles = 16;
/// How long a server that does not announce its keep-alive time is trusted to keep an idle
/// connection open. Common servers keep one 5 s or more.
constexpr long kUnannouncedIdleSeconds = 3;
/// A connection is not reused in the last seconds before the server would close it, where the
/// server's close and our request could cross.
constexpr long kIdleMarginSeconds = 2;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
    std::string& body;
    std::size_t limit;
    bool tooLarge = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<BodySink*>(target);
    const std::size_t bytes = size * count;
    if (bytes > sink.limit - sink.body.size()) {
        sink.tooLarge = true;
        return 0; // makes libcurl stop the transfer
    }
    sink.body.append(data, bytes);
    return bytes;
}

struct HeaderSink {
    std::string statusLine;
    long keepAliveSeconds = -1; ///< the last response's "Keep-Alive: timeout=N"; -1 when absent
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

/// Keeps the status line of the last response (a redirect or 100 Continue comes before it) and how
/// long the server keeps an idle connection.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<HeaderSink*>(target);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        sink.statusLine = std::string(line);
        sink.keepAliveSeconds = -1;
    } else if (startsWithNoCase(line, "keep-alive:")) {
        const auto at = line.find("timeout=");
        if (at != std::string_view::npos) {
            long seconds = -1;
            const char* first = line.data() + at + 8;
            if (std::from_chars(first, line.data() + line.size(), seconds).ec == std::errc{} &&
                seconds >= 0) {
                sink.keepAliveSeconds = seconds;
            }
        }
    }
    return size * count;
}

/// Request body bytes handed to libcurl once. libcurl re-reads a body only to send the request
/// again after a reused connection broke; that is refused once any byte has gone, since the
/// server may have taken the request already.
struct OnceSource {
    std::string owned; ///< a file part's bytes
    std::string_view bytes;
    std::size_t offset = 0;
    bool resendRefused = false;
};

std::size_t readOnce(char* buffer, std::size_t size, std::size_t count, void* source) {
    auto& s = *static_cast<OnceSource*>(source);
    const std::size_t n = std::min(size * count, s.bytes.size() - s.offset);
    std::memcpy(buffer, s.bytes.data() + s.offset, n);
    s.offset += n;
    return n;
}

int seekOnce(void* source, curl_off_t offset, int origin) {
    auto& s = *static_cast<OnceSource*>(source);
    if (offset == 0 && origin == SEEK_SET && s.offset == 0) {
        return CURL_SEEKFUNC_OK;
    }
    s.resendRefused = true;
    return CURL_SEEKFUNC_FAIL;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(bytes).str();
}

/// "scheme://host:port" of an address: requests to the same server share connections.
std::string originOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

std::string_view standardReason(long status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return {};
    }
}

/// The status line as the operator should read it; HTTP/2 and some servers send no reason text.
std::string statusText(std::string statusLine, long status) {
    if (statusLine.empty()) {
        statusLine = "HTTP " + std::to_string(status);
    }
    const std::string code = std::to_string(status);
    if (statusLine.ends_with(code) && !standardReason(status).empty()) {
        statusLine += ' ';
        statusLine += standardReason(status);
    }
    return statusLine;
}

} // namespace

// libcurl's own shared connection cache is not safe between threads that use it at the same time,
// so each worker takes a whole handle (and the connection it keeps) out of the pool for its request.
struct CurlHttpClient::Pool {
    /// One idle easy handle with the connection it keeps open.
    struct Handle {
        explicit Handle(std::string originText) : curl(curl_easy_init()), origin(std::move(originText)) {}
        ~Handle() {
            if (curl != nullptr) {
                curl_easy_cleanup(curl);
            }
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        CURL* curl;
        std::string origin;
        /// What the server said with its last reply; -1 when it did not say.
        long serverIdleSeconds = -1;
    };

    std::mutex mutex;
    std::vector<std::unique_ptr<Handle>> idle; ///< oldest first

    std::unique_ptr<Handle> take(const std::string& origin) {
        {
            std::lock_guard lock(mutex);
            for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
                if ((*it)->origin == origin) {
                    auto handle = std::move(*it);
                    idle.erase(std::next(it).base());
                    return handle;
                }
            }
        }
        return std::make_unique<Handle>(origin);
    }

    void give(std::unique_ptr<Handle> handle) {
        std::unique_ptr<Handle> dropped;
        std::lock_guard lock(mutex);
        if (idle.size() >= kMaxIdleHandles) {
            dropped = std::move(idle.front());
            idle.erase(idle.begin());
        }
        idle.push_back(std::move(handle));
    }
};

CurlHttpClient::CurlHttpClient() : m_pool(std::make_shared<Pool>()) {
    initialiseCurlOnce();
}

CurlHttpClient::~CurlHttpClient() = default;

HttpOutcome CurlHttpClient::send(const HttpCall& call) {
    HttpOutcome outcome;
    // Only this copy is used from here on, never the client itself.
    const std::shared_ptr<Pool> pool = m_pool;
    std::unique_ptr<Pool::Handle> handle = pool->take(originOf(call.url));
    if (handle->curl == nullptr) {
        outcome.errorText = "cannot create an HTTP request";
        return outcome;
    }
    CURL* curl = handle->curl;
    // The options point at this call's buffers: they go before the handle is kept (a handle's
    // clean-up may still write its error text); its open connection and name cache stay.
    const auto giveBack = [&pool, &handle, curl] {
        curl_easy_reset(curl);
        pool->give(std::move(handle));
    };
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderSink headerSink;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    // Declared before the form, whose parts read from them, and freed after the request.
    std::deque<OnceSource> sources;
    std::unique_ptr<curl_mime, MimeDeleter> form;

    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The cloud is reached directly; a proxy from the environment would send the car park's
    // tokens elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    const long idleSeconds = handle->serverIdleSeconds >= 0 ? handle->serverIdleSeconds
                                                            : kUnannouncedIdleSeconds + kIdleMarginSeconds;
    // libcurl reuses a connection idle for fewer whole seconds than this plus one.
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, std::max(0L, idleSeconds - kIdleMarginSeconds));
    // Without these a stuck name lookup outlives the time-out: signals cannot interrupt the
    // resolver thread and, at the end, the handle would wait for it to finish.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    if (call.timeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeoutMs));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(call.timeoutMs));
    }
    // A reply that announces its length is refused before its body; one that does not is cut
    // off when it passes the limit.
    BodySink sink{outcome.body, call.maxReplyBytes};
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(call.maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headerSink);
    if (!call.body.empty()) {
        OnceSource& body = sources.emplace_back();
        body.bytes = call.body;
        headers.reset(curl_slist_append(nullptr, "Content-Type: text/html"));
        // An HTTP/1.0 request keeps its connection only when it asks to.
        headers.reset(curl_slist_append(headers.release(), "Connection: Keep-Alive"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readOnce);
        curl_easy_setopt(curl, CURLOPT_READDATA, &body);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekOnce);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &body);
    }

    if (!call.form.empty()) {
        form.reset(curl_mime_init(curl));
        for (const FormPart& item : call.form) {
            OnceSource& source = sources.emplace_back();
            curl_mimepart* part = curl_mime_addpart(form.get());
            curl_mime_name(part, item.name.c_str());
            if (!item.filePath.empty()) {
                auto bytes = readWholeFile(item.filePath);
                if (!bytes) {
                    giveBack();
                    outcome.errorText = "cannot read the file " + item.filePath;
                    return outcome;
                }
                source.owned = std::move(*bytes);
                source.bytes = source.owned;
                curl_mime_filename(part, std::filesystem::path(item.filePath).filename().c_str());
                if (!item.contentType.empty()) {
                    curl_mime_type(part, item.contentType.c_str());
                }
            } else {
                source.bytes = item.value;
            }
            curl_mime_data_cb(part, static_cast<curl_off_t>(source.bytes.size()), readOnce, seekOnce, nullptr,
                              &source);
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    }

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK || headerSink.keepAliveSeconds >= 0) {
        handle->serverIdleSeconds = headerSink.keepAliveSeconds;
    }
    const bool resendRefused =
        std::any_of(sources.begin(), sources.end(), [](const OnceSource& s) { return s.resendRefused; });
    // The form and the handle part before the sources the form reads from go.
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    form.reset();
    if (result != CURLE_OK) {
        outcome.kind = result == CURLE_UNSUPPORTED_PROTOCOL ? HttpOutcome::Kind::UnsupportedProtocol
                                                            : HttpOutcome::Kind::Failed;
        if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            outcome.errorText = "reply larger than " + std::to_string(call.maxReplyBytes) + " bytes";
        } else if (resendRefused || result == CURLE_SEND_FAIL_REWIND) {
            outcome.errorText = "the connection broke after the request was sent and before any reply; "
                                "it was not sent again, as the server may have received it";
        } else {
            outcome.errorText = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        }
        outcome.body.clear();
        giveBack();
        return outcome;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    giveBack();
    if (outcome.status >= 400) {
        outcome.kind = HttpOutcome::Kind::ErrorStatus;
        outcome.errorText = statusText(headerSink.statusLine, outcome.status);
    } else {
        outcome.kind = HttpOutcome::Kind::Ok;
    }
    return outcome;
}

} // namespace corvel
