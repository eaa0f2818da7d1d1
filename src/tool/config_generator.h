// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "cloud/http_client.h"
#include "cloud/line_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

class Prompter;

/// What the generator page is asked for.
struct GeneratorQuery {
    std::string model;
    std::string serial;
    std::string ip;
    std::string http; ///< "1" or "0"
    std::string mqtt; ///< "1" or "0"
    std::string servalue;
    std::string node;
};

/// The generator page's address: base + "?cfg=...&sn=...&ip_addr=...&mqttenable=...&httpenable=...
/// &servalue=...&node=...", each value percent-encoded.
std::string generatorUrl(const std::string& base, const GeneratorQuery& query);

/// GET of url with a fresh request and the given read time-out, on a network worker: the reply
/// body, or "" after showing "Error: " + what went wrong.
Task<std::string> HttpGetText(CloudTransport& cloud, Prompter& prompter, std::string url, int timeoutMs);

/// Writes text line by line with CR LF after every line (a final line end adds no empty line),
/// replacing the file. The reason when it could not be written; the old file then stays.
std::optional<std::string> saveTextLines(const std::filesystem::path& file, std::string_view text);

} // namespace corvel
