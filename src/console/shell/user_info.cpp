// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/user_info.h"

#include "cloud/json_reader.h"
#include "cloud/reply.h"
#include "console/forms/settings_centre.h"
#include "console/shell/console_login.h"
#include "console/shell/console_texts.h"
#include "platform/code_page.h"

namespace corvel {

namespace texts = console_texts;

namespace {

constexpr int kRequestTimeoutMs = 10000;
/// Where the assistant bar goes: this far from the left, this far above the screen's bottom.
constexpr int kAssistantBarLeft = 500;
constexpr int kAssistantBarAboveBottom = 100;

} // namespace

Task<std::optional<nlohmann::json>> LoadUserInfo(UserInfoPorts ports, UserInfoSettings settings) {
    ports.login.hide();
    std::optional<nlohmann::json> reply;
    if (!ports.login.noNetworkTicked()) {
        const CodePage codePage(settings.systemCodePage);
        const auto session = ports.sessions.session();
        const std::string token = session ? session->token() : std::string();
        // Plain concatenation: the token goes out exactly as the login reply gave it.
        const std::string body = codePage.fromUtf8("{\"token\":\"" + token + "\"}");
        const std::string url = settings.cloudAccountBase + texts::kUserInfoPath;
        Task<std::string> request = ports.transport.HttpRequest(url, body, kRequestTimeoutMs);
        const std::string text = co_await std::move(request);

        reply = parseReply(text, codePage);
        if (!reply) {
            reply = parseReply(kPlaceholderReply, codePage);
        }
        // A new login may have replaced the Session while the request ran.
        const auto now = ports.sessions.session();
        auto& v = ports.view.edit();
        v.parkingName = textAt(*reply, "data.parkinglotName");
        v.Label2 = std::string(texts::kAdminPrefix) + (now ? now->account() : std::string());
        v.parkinglotId = now ? now->id() : std::string();
        v.clientmode = textAt(*reply, "data.clientmode");
    }

    auto& v = ports.view.edit();
    if (FlagFile(settings.currentFolder, settings.log).has(texts::kShowPaidBackOffFlag)) {
        v.clientmode = "0";
    }
    v.allamountVisible = ports.settingCentre.isChecked(ConsoleSwitch::showzbamount);
    v.cameratoolsVisible = ports.settingCentre.isChecked(ConsoleSwitch::showtools);
    ports.view.raise(ShowAssistantBar{kAssistantBarLeft, settings.screenHeight - kAssistantBarAboveBottom});
    co_return reply;
}

} // namespace corvel
