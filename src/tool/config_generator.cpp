// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/config_generator.h"

#include "app/prompter.h"
#include "platform/durable_file.h"
#include "tool/tool_texts.h"

namespace corvel {

// Builds the query address of the generator page, fetches a page's text through the cloud
// transport, and stores text with uniform line ends. The functions share no state: the address
// goes into the fetch, and the reply into the save.
std::string generatorUrl(const std::string& base, const GeneratorQuery& query) {
    return base + "?cfg=" + percentEncode(query.model) + "&sn=" + percentEncode(query.serial) +
           "&ip_addr=" + percentEncode(query.ip) + "&mqttenable=" + percentEncode(query.mqtt) +
           "&httpenable=" + percentEncode(query.http) + "&servalue=" + percentEncode(query.servalue) +
           "&node=" + percentEncode(query.node);
}

// An empty result has two causes: a failed request, which the operator has been told about, or a
// good reply with an empty body, which shows no message.
Task<std::string> HttpGetText(CloudTransport& cloud, Prompter& prompter, std::string url, int timeoutMs) {
    HttpCall call{url, "", timeoutMs};
    HttpOutcome outcome = co_await cloud.send(std::move(call));
    if (outcome.kind == HttpOutcome::Kind::Ok) {
        co_return std::move(outcome.body);
    }
    std::string reason = outcome.errorText;
    if (reason.empty()) {
        reason = "no reply from " + url;
    }
    prompter.message(tool_texts::kHttpError + reason);
    co_return std::string();
}

std::optional<std::string> saveTextLines(const std::filesystem::path& file, std::string_view text) {
    std::string lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.append(text.substr(start, end - start));
        lines += "\r\n";
        // Steps over the LF of a CR LF pair so that it ends one line, not two: in "a\r\nb" end
        // moves from 1 to 2 and the next line starts at 3.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    if (auto reason = replaceFileDurably(file, lines)) {
        return "无法写入文件 \"" + file.string() + "\"：" + *reason;
    }
    return std::nullopt;
}

} // namespace corvel
