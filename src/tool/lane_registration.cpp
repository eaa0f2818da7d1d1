// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/lane_registration.h"

#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "tool/tool_texts.h"

namespace corvel {

int PromptedDirectionChooser::AskLaneDirection(const std::string& question, const std::string& first,
                                               const std::string& second, const std::string& third) {
    const std::size_t answer =
        m_prompter.ask({tool_texts::kDirectionCaption, question, {first, second, third}});
    if (answer == 0) {
        return 1;
    }
    if (answer == 1) {
        return 2;
    }
    return 0;
}

std::string laneModel(const std::string& gridModel) {
    if (gridModel == "qy" || gridModel == "hx") {
        return gridModel;
    }
    return "zs" + gridModel;
}

std::string addLanesBody(const Session& session, const LaneRow& row, int action, const std::string& servalue,
                         const std::string& node) {
    nlohmann::json body = {
        {"token", session.token()}, {"parkinglotId", session.id()}, {"lane", nlohmann::json::array()}};
    if (!trimmed(row.ip).empty()) {
        body["lane"].push_back({{"ip", row.ip},
                                {"sn", row.sn},
                                {"model", laneModel(row.model)},
                                {"action", action},
                                {"servalue", servalue},
                                {"node", node}});
    }
    return writeJsonBody(body);
}

LaneRegistration::LaneRegistration(ToolContext& context, Ports ports)
    : m_ctx(context), m_ports(std::move(ports)) {}

void LaneRegistration::RegisterSelectedLane() {
    if (m_token.empty()) {
        if (!m_ports.login) {
            m_ctx.prompter.message(tool_texts::kNoLoginScreen);
            return;
        }
        m_ports.login->showForRegistration([this](const std::string& token) {
            m_token = token;
            m_ctx.view().token = token;
            m_ctx.publish();
            RegisterSelectedLane();
        });
        return;
    }
    const int handle = m_ctx.SelectedDeviceHandle();
    // A NetSDK camera may have the id 0 or may not have opened; it is registered all the same.
    const bool chosen = handle != 0 || m_ctx.current(kColModel) == "qy";
    if (!chosen) {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
        return;
    }
    const int direction =
        m_ports.chooser.AskLaneDirection(tool_texts::kDirectionQuestion, tool_texts::kEntryButton,
                                         tool_texts::kExitButton, tool_texts::kCancelButton);
    if (direction != 1 && direction != 2) {
        return;
    }
    const int action = direction == 1 ? 0 : 1;
    const auto session = m_ports.sessions.session();
    const Session current = session ? *session : Session::placeholder();
    const LaneRow row{m_ctx.current(kColIp), m_ctx.current(kColSerial), m_ctx.current(kColModel)};
    const std::string body = addLanesBody(current, row, action, m_ctx.servalue, m_ctx.node);
    const std::string reply =
        m_ports.cloud.HttpRequest(m_ctx.settings.cloudApiBase + tool_texts::kAddLanesPath, body, 10000);
    const auto json = parseReply(reply, m_ctx.codePage);
    if (!json) {
        return;
    }
    // A reply without a code is no success, whatever else it says.
    const nlohmann::json* code = memberAt(*json, "code");
    const bool success = code != nullptr && ((code->is_number() && readInt(code) == 0) ||
                                             (code->is_string() && code->get<std::string>() == "0"));
    if (!success) {
        return;
    }
    if (m_ports.autoConfigure) {
        m_ports.autoConfigure(handle);
    }
    m_ctx.prompter.message(tool_texts::kRegistered + textAt(*json, "data") + tool_texts::kCountEnd);
}

} // namespace corvel
