// SPDX-License-Identifier: GPL-3.0-or-later
// The cloud's web pages (manual entry and exit, monthly cards, passages, assistant, portal) and the
// camera configuration generator.
#include "cloudsim/endpoints.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace corvel::cloudsim {
namespace {

// Builds the simulated cloud's HTML pages and a plain text camera configuration. addWebRoutes maps
// each path to a handler. The car park pages go through signedIn, which merges query and form
// fields, has authorize check the token and car park, and passes the handler a Caller whose lot it
// reads or changes; the portal and the configuration generator stand outside that step. Handlers
// assemble body markup as strings and page() inserts it as it is, escaping just the title, so text
// from requests or stored records has to go through htmlEscape before it reaches a body.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title><style>body{font-family:sans-serif;margin:16px}table{border-collapse:collapse}"
           "td,th{border:1px solid #999;padding:4px 8px}</style></head><body><h1>" +
           htmlEscape(title) + "</h1>\n" + body + "\n</body></html>\n";
}

Reply html(const std::string& title, const std::string& body, int status = 200) {
    return {status, page(title, body), kHtmlType};
}

using Fields = std::map<std::string, std::string>;

/// Query values, and for a posted form its fields too (the form wins).
Fields fields(const SimRequest& request, SimEnv& env) {
    auto values = request.params;
    if (request.method == "POST") {
        for (auto& [name, value] : parseForm(request.body)) {
            // A value that textFromPeer cannot read becomes an empty string, and it still replaces
            // a query value of the same name.
            values[name] = textFromPeer(value, env.codePage).value_or(std::string{});
        }
    }
    return values;
}

// A missing field and an empty one look the same to the callers, which treat both as not given.
std::string field(const Fields& values, const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string{} : it->second;
}

/// A page of one car park, for the caller its token signs in.
using CarParkPage = Reply (*)(const SimRequest&, SimEnv&, const Fields&, const Caller&);

/// Serves `page` when the token and car park in the query or posted form match; anybody else gets a
/// page asking to sign in again.
template <CarParkPage page> Reply signedIn(const SimRequest& request, SimEnv& env) {
    // Inside this template `page` is the handler given as the argument and hides the function that
    // builds the HTML. Each handler yields its own instantiation with the plain (request, env)
    // signature that addWebRoutes stores.
    auto values = fields(request, env);
    std::string parkinglotId = field(values, "parkinglotId");
    Reply envelopeFailure;
    // On failure authorize fills in an envelope reply; it is dropped here because a browser gets
    // the HTML page below instead.
    auto caller = authorize(env, field(values, "token"), &parkinglotId, envelopeFailure);
    if (!caller) {
        return html("停车管理", "<p>登录已失效或无权查看该车场，请重新登录。</p>", 403);
    }
    return page(request, env, values, *caller);
}

// Only the value is escaped, so the name has to be a literal that needs no escaping.
std::string hidden(const std::string& name, const std::string& value) {
    return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + htmlEscape(value) + "\">";
}

// Serves the form and its submission alike: a POST first records the entry or exit, then the same
// form is drawn again under the result. The hidden fields carry the token, car park and direction
// into the next POST, whose address has no query.
Reply inoutInput(const SimRequest& request, SimEnv& env, const Fields& values, const Caller& caller) {
    ParkingLot& lot = *caller.lot;
    // Anything but "1" counts as entry, so a missing action shows the entry form and only 0 or 1
    // reaches the hidden field.
    const int action = field(values, "action") == "1" ? 1 : 0;
    const std::string title = action == 1 ? "手工出场" : "手工入场";
    std::string result;
    if (request.method == "POST") {
        const Lane* lane = lot.laneBySn(field(values, "sn"));
        std::string plate = field(values, "plate");
        // The limit counts UTF-8 bytes while the input's maxlength counts characters: 京A12345 has
        // 7 characters but 9 bytes.
        if (lane == nullptr || plate.empty() || plate.size() > 32) {
            result = "<p class=\"error\">请选择车道并输入车牌。</p>";
        } else {
            auto done = action == 1 ? exitCar(env.state, lot, *lane, plate, true)
                                    : enterCar(env.state, lot, *lane, plate, "", true);
            result = "<p class=\"result\">" + htmlEscape(plate) + "：" + htmlEscape(done.message) + "</p>";
        }
    }
    std::string options;
    for (const auto& lane : lot.lanes) {
        // Both sides are reduced to "is an exit", so a lane whose action is any number other than
        // 1 is offered for entry.
        if ((lane.action == 1) == (action == 1)) {
            options +=
                "<option value=\"" + htmlEscape(lane.sn) + "\">" + htmlEscape(lane.laneName) + "</option>";
        }
    }
    std::string form = "<form method=\"post\" action=\"/parkinglot/inoutinput\">" +
                       hidden("token", field(values, "token")) + hidden("parkinglotId", lot.id) +
                       hidden("action", std::to_string(action)) + "<label>车道 <select name=\"sn\">" +
                       options +
                       "</select></label> <label>车牌 <input name=\"plate\" maxlength=\"16\"></label> "
                       "<button type=\"submit\">" +
                       title + "</button></form>";
    return html(lot.name + " - " + title, result + form);
}

Reply monthCardList(const SimRequest&, SimEnv&, const Fields&, const Caller& caller) {
    std::string rows =
        "<tr><th>业主</th><th>车牌</th><th>类型</th><th>到期</th><th>电话</th><th>住址</th></tr>";
    for (const auto& card : caller.lot->cards) {
        std::string plates;
        for (const auto& p : card.plates) {
            // The comma goes in only once something stands before it: A1 and B2 give "A1,B2", and
            // a card without plates gives an empty cell.
            plates += (plates.empty() ? "" : ",") + p;
        }
        rows += "<tr><td>" + htmlEscape(card.userName) + "</td><td>" + htmlEscape(plates) + "</td><td>" +
                std::to_string(card.payType) + "</td><td>" + htmlEscape(card.expire) + "</td><td>" +
                htmlEscape(card.phone) + "</td><td>" + htmlEscape(card.address) + "</td></tr>";
    }
    return html(caller.lot->name + " - 月卡管理", "<table>" + rows + "</table>");
}

// Walks lot.passages from its end, so the last entries added come first, and stops at the limit or
// at the start of the list. An empty list leaves the header row alone.
std::string passageRows(const ParkingLot& lot, std::size_t limit) {
    std::string rows =
        "<tr><th>编号</th><th>车牌</th><th>入场时间</th><th>出场时间</th><th>应收</th><th>实收</th>"
        "<th>方式</th></tr>";
    std::size_t shown = 0;
    for (auto it = lot.passages.rbegin(); it != lot.passages.rend() && shown < limit; ++it, ++shown) {
        // outTime stays unset while the car is inside, so it is tested before it is formatted.
        rows += "<tr><td>" + htmlEscape(it->id) + "</td><td>" + htmlEscape(it->plate) + "</td><td>" +
                formatTime(it->inTime) + "</td><td>" + (it->outTime ? formatTime(*it->outTime) : "在场") +
                "</td><td>" + moneyText(it->amountCents) + "</td><td>" + moneyText(it->paidCents) +
                "</td><td>" + htmlEscape(it->payMethod) + "</td></tr>";
    }
    return "<table>" + rows + "</table>";
}

Reply inoutList(const SimRequest&, SimEnv&, const Fields&, const Caller& caller) {
    // The cap bounds the page size however long the list of passages grows.
    return html(caller.lot->name + " - 进出记录", passageRows(*caller.lot, 200));
}

// Holds nothing but numbers and fixed markup, so it needs no escaping; the portal and the
// assistant page share it.
std::string summary(const ParkingLot& lot) {
    return "<p>剩余车位：<b class=\"remain\">" + std::to_string(lot.remainSpaces) + "</b> / " +
           std::to_string(lot.totalSpaces) + "，今日收费：" + moneyText(lot.collectedCents) + "元</p>";
}

Reply assistant(const SimRequest&, SimEnv&, const Fields&, const Caller& caller) {
    return html(caller.lot->name + " - AI播报", summary(*caller.lot) + passageRows(*caller.lot, 10));
}

// The token is optional here: when lotForToken finds no car park the greeting stays and the status
// is still 200, unlike the 403 of signedIn.
Reply portal(const SimRequest& request, SimEnv& env) {
    std::string body = "<p>欢迎使用智慧停车平台。请在岗亭软件中登录后打开车场页面。</p>";
    if (ParkingLot* lot = env.state.lotForToken(request.param("token"))) {
        body = "<h2>" + htmlEscape(lot->name) + "</h2>" + summary(*lot);
    }
    return html("智能停车云平台", body);
}

bool isIpv4(const std::string& text) {
    std::array<int, 4> parts{};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%3d.%3d.%3d.%3d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) !=
        4) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](int p) { return p >= 0 && p <= 255; }) &&
           text.find_first_not_of("0123456789.") == std::string::npos;
}

// Each value becomes a line of the generated file, so a line break or other control character
// would let a caller add settings of its own.
bool isSafeValue(const std::string& text) {
    // The cast keeps UTF-8 bytes out of the control range: 0xE4 in a signed char is -28, which
    // would compare below 0x20.
    return !text.empty() && text.size() <= 64 && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

Reply configText(int status, const std::string& text) {
    return {status, text, kTextType};
}

// A bad request gets an error status, never a text: the tool would load any text into the camera.
Reply configGenerator(const SimRequest& request, SimEnv& env) {
    static const std::array<const char*, 12> kModels = {"r3",  "c3",  "c3a",  "cv",   "c5",  "r5",
                                                        "r5l", "c5h", "c5h2", "c5he", "r5e", "c5h3"};
    const std::string model = request.param("cfg");
    const std::string sn = request.param("sn");
    const std::string ip = request.param("ip_addr");
    const std::string mqtt = request.param("mqttenable");
    const std::string http = request.param("httpenable");
    const std::string baud = request.param("servalue");
    const std::string node = request.param("node");
    // The model must match an entry exactly, case included, before it is written into the file.
    if (std::find(kModels.begin(), kModels.end(), model) == kModels.end()) {
        return configText(400, "unknown camera model: " + model + "\n");
    }
    // The serial number also becomes part of the MQTT topic and a comment line, so it may not hold
    // blanks or the characters that structure the file. The two switches must be literally 0 or 1,
    // and baud takes up to six digits, enough for 115200.
    if (!isSafeValue(sn) || sn.find_first_of(" =#[]") != std::string::npos || !isIpv4(ip) ||
        (mqtt != "0" && mqtt != "1") || (http != "0" && http != "1") || !isSafeValue(node) || baud.empty() ||
        baud.size() > 6 || baud.find_first_not_of("0123456789") != std::string::npos) {
        return configText(400, "bad value among sn, ip_addr, mqttenable, httpenable, servalue, node\n");
    }
    const std::string port = env.baseUrl.substr(env.baseUrl.rfind(':') + 1);
    std::string text = "# camera configuration generated for " + sn + "\n";
    text += "[device]\nmodel=" + model + "\nsn=" + sn + "\nip=" + ip + "\n";
    text += "[serial]\nbaudrate=" + baud + "\n";
    text += "[http]\nenable=" + http + "\nserver=127.0.0.1\nport=" + port + "\npath=/parkinglotapi/camera\n";
    text += "[mqtt]\nenable=" + mqtt + "\nserver=127.0.0.1\nport=1883\ntopic=corvel/" + sn +
            "\nnode=" + node + "\n";
    return configText(200, text);
}

} // namespace

void addWebRoutes(Routes& routes) {
    routes["/parkinglot/inoutinput"] = signedIn<inoutInput>;
    routes["/parkinglot/monthcardlist"] = signedIn<monthCardList>;
    routes["/parkinglot/inoutlist"] = signedIn<inoutList>;
    routes["/parkinglot/ai"] = signedIn<assistant>;
    routes["/"] = portal;
    routes["/camera/cfgcreate.php"] = configGenerator;
}

} // namespace corvel::cloudsim
