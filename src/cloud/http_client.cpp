// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace corvel {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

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

/// Keeps the status line of the last response (a redirect or 100 Continue comes before it).
std::size_t collectStatusLine(char* data, std::size_t size, std::size_t count, void* target) {
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        *static_cast<std::string*>(target) = std::string(line);
    }
    return size * count;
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

CurlHttpClient::CurlHttpClient() {
    initialiseCurlOnce();
}

HttpOutcome CurlHttpClient::send(const HttpCall& call) {
    HttpOutcome outcome;
    // Declared before the handle so that it is freed after the handle that uses it.
    std::unique_ptr<curl_mime, MimeDeleter> form;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        outcome.errorText = "cannot create an HTTP request";
        return outcome;
    }
    CURL* curl = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    std::unique_ptr<curl_slist, ListDeleter> headers;

    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The cloud is reached directly; a proxy from the environment would send the car park's
    // tokens elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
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
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectStatusLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &statusLine);
    if (!call.body.empty()) {
        headers.reset(curl_slist_append(nullptr, "Content-Type: text/html"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
    }

    if (!call.form.empty()) {
        form.reset(curl_mime_init(curl));
        for (const FormPart& item : call.form) {
            curl_mimepart* part = curl_mime_addpart(form.get());
            curl_mime_name(part, item.name.c_str());
            if (!item.filePath.empty()) {
                curl_mime_filedata(part, item.filePath.c_str());
                if (!item.contentType.empty()) {
                    curl_mime_type(part, item.contentType.c_str());
                }
            } else {
                curl_mime_data(part, item.value.data(), item.value.size());
            }
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    }

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        outcome.kind = result == CURLE_UNSUPPORTED_PROTOCOL ? HttpOutcome::Kind::UnsupportedProtocol
                                                            : HttpOutcome::Kind::Failed;
        if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            outcome.errorText = "reply larger than " + std::to_string(call.maxReplyBytes) + " bytes";
        } else {
            outcome.errorText = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        }
        outcome.body.clear();
        return outcome;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
    if (outcome.status >= 400) {
        outcome.kind = HttpOutcome::Kind::ErrorStatus;
        outcome.errorText = statusText(statusLine, outcome.status);
    } else {
        outcome.kind = HttpOutcome::Kind::Ok;
    }
    return outcome;
}

} // namespace corvel
