// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/lane_registration.h"

#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "tool/tool_texts.h"

#include <utility>

namespace corvel {

// Registers the camera in the grid's current row with the cloud as an entry or exit lane. A click
// passes the busy check and spawns a task that needs a token, a device handle and a direction,
// then posts the lane and, on success, runs the configuration step and tells the operator. Without
// a token the task shows the login and ends; the login's callback stores the token and brings
// about a new run. m_busy holds off further clicks, and m_again carries that restart over the end
// of a run.
CallbackAwaiter<int> askLaneDirection(LaneDirectionChooser& chooser, std::string question, std::string first,
                                      std::string second, std::string third) {
    return CallbackAwaiter<int>([&chooser, question = std::move(question), first = std::move(first),
                                 second = std::move(second),
                                 third = std::move(third)](LaneDirectionChooser::Answer answer) {
        chooser.AskLaneDirection(question, first, second, third, std::move(answer));
    });
}

void PromptedDirectionChooser::AskLaneDirection(const std::string& question, const std::string& first,
                                                const std::string& second, const std::string& third,
                                                Answer answer) {
    m_prompter.ask({tool_texts::kDirectionCaption, question, {first, second, third}},
                   [answer = std::move(answer)](std::size_t choice) {
                       // Index 0 becomes 1 and index 1 becomes 2; any other index becomes 0, which
                       // RegisterSelectedLane takes as a cancel.
                       answer(choice == 0 ? 1 : choice == 1 ? 2 : 0);
                   });
}

std::string laneModel(const std::string& gridModel) {
    if (gridModel == "qy" || gridModel == "hx") {
        return gridModel;
    }
    return "zs" + gridModel;
}

std::string addLanesBody(const std::string& token, const std::string& parkinglotId, const LaneRow& row,
                         int action, const std::string& servalue, const std::string& node) {
    nlohmann::json body = {
        {"token", token}, {"parkinglotId", parkinglotId}, {"lane", nlohmann::json::array()}};
    // A blank IP leaves "lane" an empty array; the body keeps its three keys and is still posted.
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

void LaneRegistration::oncekeyupClick(const std::function<bool()>& busy) {
    if (m_busy || (busy && busy())) {
        return;
    }
    start();
}

void LaneRegistration::start() {
    setBusy(true);
    m_tasks.spawn(m_ctx.scheduler, RegisterSelectedLane(), [this] {
        // The exchange clears m_again as it reads it, so one login leads to one more run. m_busy
        // stays true between the two runs, which keeps a click from slipping in.
        if (std::exchange(m_again, false)) {
            start();
            return;
        }
        setBusy(false);
    });
}

void LaneRegistration::setBusy(bool busy) {
    m_busy = busy;
    m_ctx.view().commandBusy = busy;
    m_ctx.publish();
}

void LaneRegistration::close() {
    // The flags are reset directly instead of through setBusy, so closing publishes nothing.
    // Clearing m_again drops a restart the login had asked for.
    m_tasks.cancelAll();
    m_busy = false;
    m_again = false;
}

void LaneRegistration::setToken(const std::string& token) {
    m_token = token;
    // Without m_ownLogin the next registration takes its token and car park from the session
    // holder.
    m_ownLogin.reset();
    m_ctx.view().token = token;
    m_ctx.publish();
}

Task<void> LaneRegistration::RegisterSelectedLane() {
    if (m_token.empty()) {
        if (!m_ports.login) {
            m_ctx.prompter.message(tool_texts::kNoLoginScreen);
            co_return;
        }
        // The task does not wait for the login; it ends, and the callback begins a run that checks
        // m_token afresh.
        m_ports.login->showForRegistration([this](const LoginPort::RegistrationLogin& login) {
            m_token = login.token;
            m_ownLogin = login;
            m_ctx.view().token = login.token;
            m_ctx.publish();
            // The login may hand its token over while this registration is still winding up.
            if (m_busy) {
                // The handler in start() does the restart, as spawning here would put two
                // registrations side by side.
                m_again = true;
            } else {
                start();
            }
        });
        co_return;
    }
    const int handle = co_await m_ctx.SelectedDeviceHandle();
    // A NetSDK camera may have the id 0 or may not have opened; it is registered all the same.
    const bool chosen = handle != 0 || m_ctx.current(kColModel) == "qy";
    if (!chosen) {
        m_ctx.prompter.message(tool_texts::kChooseDevice);
        co_return;
    }
    // The row is read before the question: the answer is about the camera that was chosen.
    const LaneRow row{m_ctx.current(kColIp), m_ctx.current(kColSerial), m_ctx.current(kColModel)};
    const int direction =
        co_await askLaneDirection(m_ports.chooser, tool_texts::kDirectionQuestion, tool_texts::kEntryButton,
                                  tool_texts::kExitButton, tool_texts::kCancelButton);
    if (direction != 1 && direction != 2) {
        co_return;
    }
    // The entry button (direction 1) is sent as action 0, the exit button (direction 2) as action
    // 1.
    const int action = direction == 1 ? 0 : 1;
    // The tool's own login names its car park; a token handed over by a console goes with the
    // console's session.
    std::string body;
    if (m_ownLogin) {
        body = addLanesBody(m_ownLogin->token, m_ownLogin->parkinglotId, row, action, m_ctx.servalue,
                            m_ctx.node);
    } else {
        const auto session = m_ports.sessions.session();
        // With no session held, the placeholder's token and id fill the body and the request is
        // still made.
        const Session current = session ? *session : Session::placeholder();
        body = addLanesBody(current.token(), current.id(), row, action, m_ctx.servalue, m_ctx.node);
    }
    const std::string reply = co_await m_ports.cloud.HttpRequest(
        m_ctx.settings.cloudApiBase + tool_texts::kAddLanesPath, body, 10000);
    const auto json = parseReply(reply, m_ctx.codePage);
    if (!json) {
        co_return;
    }
    // A reply without a code is no success, whatever else it says.
    const nlohmann::json* code = memberAt(*json, "code");
    // Both the number 0 and the exact text "0" count as success; a text such as "00" does not.
    const bool success = code != nullptr && ((code->is_number() && readInt(code) == 0) ||
                                             (code->is_string() && code->get<std::string>() == "0"));
    if (!success) {
        co_return;
    }
    // Awaited before the message, so the operator reads of success once configuration has ended.
    // The handle can be 0 here for a "qy" row.
    if (m_ports.autoConfigure) {
        co_await m_ports.autoConfigure(handle);
    }
    m_ctx.prompter.message(tool_texts::kRegistered + textAt(*json, "data") + tool_texts::kCountEnd);
}

} // namespace corvel
