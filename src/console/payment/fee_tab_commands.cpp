// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/payment/fee_tab_commands.h"

#include "console/forms/picture_view.h"
#include "console/shell/view_commands.h"

#include "cloud/json_reader.h"
#include "cloud/json_writer.h"
#include "cloud/reply.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/shift_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace corvel {
namespace {

// Carries out the commands of the fee tab and the owner card against the cloud, the barrier, the
// local store and the shared view. A control's name comes in through run, which starts the
// matching coroutine; that coroutine reads what the edit handlers stored in the view, sends its
// request and reports through the prompter. The manual charge first claims the passage in
// PaymentFollowUp, because that object's polls may let out the same car. The followed exit can
// change while a request is out, so the charge and the free release copy its values before their
// first co_await.
constexpr int kRequestTimeoutMs = 10000;
// Nine digits stay far below the limit of std::int64_t, so std::stoll in wholeSpaceCount cannot
// overflow and throw. A value above 18 would lose that guarantee.
constexpr std::size_t kLongestSpaceCount = 9;

constexpr const char* kManualDoOutPath = "/parkinglotapi/manualdoout";
constexpr const char* kGatePath = "/parkinglotapi/gate";
constexpr const char* kSpaceUpdatePath = "/parkinglotapi/spaceupdate";
constexpr const char* kOwnerPath = "/parkinglotapi/getmonthcardinfo";
constexpr const char* kClearSpacePath = "/parkinglotapi/clearspace";

constexpr const char* kNoExitPlate = "出口通道车牌为空！";
constexpr const char* kAlreadyReleased = "该车已放行: ";
constexpr const char* kDone = "操作成功";
constexpr const char* kFailed = "操作失败";
constexpr const char* kRequestFailed = "请求失败";
constexpr const char* kSeeResult = "操作成功，请查看结果";
constexpr const char* kSpaceNotWhole = "剩余车位数必须是整数";

} // namespace

// The texts are string literals, so the caller owns nothing. A type without a case, such as 2,
// gives nullptr, which has to be tested before a string is built from it.
const char* ownerCardType(std::int64_t carPayType) {
    switch (carPayType) {
    case 1:
        return "月租";
    case 3:
        return "贵宾";
    case 4:
        return "免费";
    case 5:
        return "业主临时";
    case 6:
        return "访客";
    case 7:
        return "亲情";
    case 8:
        return "储值";
    default:
        return nullptr;
    }
}

// For example " -12 " is trimmed to "-12", has two digits after the sign and gives -12, while
// "+5", "1.5", "1 2" and a lone "-" give nothing.
std::optional<std::int64_t> wholeSpaceCount(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const auto last = text.find_last_not_of(" \t");
    std::string number = text.substr(first, last - first + 1);
    const std::size_t digitsFrom = number[0] == '-' ? 1 : 0;
    const std::size_t digits = number.size() - digitsFrom;
    // The length is tested first because all_of is true for an empty range, which would let a lone
    // "-" through to std::stoll. The lambda takes unsigned char since std::isdigit is undefined
    // for the negative values that bytes of non-ASCII text can have as plain char.
    if (digits == 0 || digits > kLongestSpaceCount ||
        !std::all_of(number.begin() + static_cast<std::ptrdiff_t>(digitsFrom), number.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return std::stoll(number);
}

// The code page is built from m_settings because the parameter has been moved from by then; this
// relies on m_settings being declared before m_codePage.
FeeTabCommands::FeeTabCommands(Ports ports, Settings settings)
    : m_ports(std::move(ports)), m_settings(std::move(settings)), m_codePage(m_settings.systemCodePage) {}

FeeTabCommands::~FeeTabCommands() = default;

void FeeTabCommands::run(const std::string& control) {
    // The local search finishes within this call, so it needs neither a task nor an entry in
    // m_running.
    if (control == "Panel9") {
        Panel9Click();
        return;
    }
    using Command = Task<void> (FeeTabCommands::*)();
    static const std::pair<const char*, Command> kCommands[] = {
        {"feeok", &FeeTabCommands::feeokClick},
        {"feebt", &FeeTabCommands::feebtClick},
        {"tbcw", &FeeTabCommands::tbcwClick},
        {"Panel8", &FeeTabCommands::Panel8Click},
        {"clearspace", &FeeTabCommands::clearspaceClick},
    };
    for (const auto& [name, command] : kCommands) {
        // The insert is reached only for the matching name and fails while that command is still
        // running, so the test and the claim are one step. The completion callback removes the
        // name again and captures control by value, as the caller's string may be gone by then.
        if (control == name && m_running.insert(control).second) {
            m_tasks.spawn(m_ports.scheduler, (this->*command)(),
                          [this, control] { m_running.erase(control); });
            return;
        }
    }
}

// The edit handlers store the text without publishing; the commands read it from the view when
// they run.
void FeeTabCommands::paidadmountEdited(const std::string& text) {
    m_ports.view.edit().paidadmount = text;
}

void FeeTabCommands::spacetxtEdited(const std::string& text) {
    m_ports.view.edit().spacetxt = text;
}

void FeeTabCommands::plateInputEdited(const std::string& text) {
    m_ports.view.edit().plateInput = text;
}

// Here the program changes the text rather than the operator, so the revision is raised and the
// view published, which the edit handlers do not do.
void FeeTabCommands::plateInputClick() {
    m_ports.view.edit().plateInput.clear();
    ++m_ports.view.edit().plateInputRevision;
    m_ports.view.publish();
}

Task<std::string> FeeTabCommands::post(std::string path, std::map<std::string, std::string> extra) {
    return postObjectForm(m_ports.transport, m_ports.sessions, m_settings.cloudApiBase + path,
                          std::move(extra), kRequestTimeoutMs);
}

Task<void> FeeTabCommands::feeokClick() {
    // A copy, not a reference: the follow-up may move on to a newer exit during the request, and
    // the claim must be settled for the exit that was charged.
    const FollowedExit exit = m_ports.payments.followed();
    if (exit.payPlate.empty()) {
        m_ports.prompter.message(kNoExitPlate);
        co_return;
    }
    // Claimed before the request: a payment seen meanwhile, or a second click, must not charge
    // the car again or open the barrier twice.
    if (!m_ports.payments.claimRelease(exit.payInoutId)) {
        m_ports.prompter.message(kAlreadyReleased + exit.payPlate);
        co_return;
    }
    // The claim stays after a successful release, so later polls of this passage find it taken.
    // After a refusal it is dropped, which lets the operator or an online payment release the car
    // after all.
    const bool released = co_await chargeAndRelease(exit);
    if (released) {
        m_ports.payments.releasedByHand(exit);
    } else {
        m_ports.payments.dropClaim(exit.payInoutId);
    }
}

Task<bool> FeeTabCommands::chargeAndRelease(FollowedExit exit) {
    const auto session = m_ports.sessions.session();
    std::string body;
    try {
        // Without a login the placeholder session fills the body and the request still goes out.
        // Text that the code page cannot hold ends the command here, before anything is sent.
        body = manualDoOutBody(session ? *session : Session::placeholder(), exit.payPlate,
                               m_ports.view.current().paidadmount, m_ports.operatorAccount(), m_codePage);
    } catch (const CodePageError& error) {
        m_ports.prompter.message(error.what());
        co_return false;
    }
    const std::string url = m_settings.cloudApiBase + kManualDoOutPath;
    const std::string reply = co_await m_ports.transport.HttpRequest(url, body, kRequestTimeoutMs);
    const auto json = parseReply(reply, m_codePage);
    if (!json) {
        co_return false;
    }
    if (intAt(*json, "code") != 0) {
        m_ports.prompter.message(textAt(*json, "message"));
        co_return false;
    }
    // The barrier opens only after the cloud has answered with code 0; the earlier exits return
    // false, which makes feeokClick give up the claim.
    m_ports.gateCommand(exit.payLane, 0);
    if (m_ports.shiftEvent) {
        m_ports.shiftEvent(shift_kinds::kCash, exit.payLane, exit.payPlate,
                           m_ports.view.current().paidadmount);
    }
    m_ports.prompter.message(kDone);
    co_return true;
}

// Takes plate and serial from the last car shown in the view, but the lane from the followed exit.
// With the setting ticked the barrier opens at once, without waiting for the cloud.
Task<void> FeeTabCommands::feebtClick() {
    const bool openedHere = m_ports.isopenTicked();
    if (openedHere) {
        m_ports.gateCommand(m_ports.payments.followed().payLane, 0);
    }
    const ConsoleView& view = m_ports.view.current();
    std::map<std::string, std::string> extra{{"plate", view.pubplate}, {"sn", view.pubid}, {"status", "0"}};
    // Plate and lane are fixed before the co_await, so the shift event names the car the request
    // was about even if another one arrives meanwhile.
    const std::string plate = view.pubplate;
    const int lane = m_ports.payments.followed().payLane;
    const std::string reply = co_await post(kGatePath, std::move(extra));
    if (m_ports.shiftEvent) {
        // This path answers with a bare "1" rather than a JSON envelope. An accepted release
        // counts once, as free, even if the barrier was already opened above.
        if (reply == "1") {
            m_ports.shiftEvent(shift_kinds::kFree, lane, plate, "");
        } else if (openedHere) {
            // The barrier went up before the cloud was asked: a refusal leaves it a barrier opened
            // by hand, which the shift report must still show.
            m_ports.shiftEvent(shift_kinds::kGate, lane, plate, "");
        }
    }
    m_ports.prompter.message(reply == "1" ? kDone : kFailed);
}

Task<void> FeeTabCommands::tbcwClick() {
    // The count goes into the body as a bare number: any other text would make it invalid JSON.
    const auto space = wholeSpaceCount(m_ports.view.current().spacetxt);
    if (!space) {
        m_ports.prompter.message(kSpaceNotWhole);
        co_return;
    }
    const auto session = m_ports.sessions.session();
    const std::string id = session ? session->id() : std::string();
    const std::string token = session ? session->token() : std::string();
    // The body is assembled here instead of going through post, which writes its members as quoted
    // text. A count of 12 becomes "space":12 without quotes.
    const std::string literal =
        AssembledJson().text("parkinglotId", id).number("space", *space).text("token", token).str();
    const std::string url = m_settings.cloudApiBase + kSpaceUpdatePath;
    const std::string reply = co_await m_ports.transport.HttpRequest(url, literal, kRequestTimeoutMs);
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    m_ports.prompter.message(json ? textAt(*json, "message") : std::string(kRequestFailed));
}

Task<void> FeeTabCommands::Panel8Click() {
    std::map<std::string, std::string> extra{{"plate", m_ports.view.current().plateInput}};
    const std::string reply = co_await post(kOwnerPath, std::move(extra));
    const auto json = isEnvelopeReply(reply) ? parseReply(reply, m_codePage) : std::nullopt;
    if (!json) {
        co_return;
    }
    if (intAt(*json, "code") == 0) {
        ConsoleView& v = m_ports.view.edit();
        v.usernamev = textAt(*json, "data.user_name");
        v.addressv = textAt(*json, "data.address");
        v.carplatesv = textAt(*json, "data.car_license_plates");
        v.monthexpirev = textAt(*json, "data.expire_format");
        v.phonev = textAt(*json, "data.contact_phone");
        v.inrecordv = textAt(*json, "data.inrecordv");
        // The test is needed because ownerCardType gives nullptr for types without a text.
        if (const char* type = ownerCardType(intAt(*json, "data.car_pay_type"))) {
            v.monthcardv = type;
        }
        m_ports.view.publish();
    }
    m_ports.prompter.message(kSeeResult);
}

Task<void> FeeTabCommands::clearspaceClick() {
    const ConsoleView& view = m_ports.view.current();
    // The plates on the owner card win over the typed one, which is used only when the card shows
    // none. The copy is handed to the request, so later edits do not affect it.
    std::string plate = view.carplatesv;
    if (plate.empty()) {
        // A typed plate must be whole: longer than 6 code-page bytes.
        if (!plateCounts(view.plateInput, m_codePage)) {
            co_return;
        }
        plate = view.plateInput;
    }
    const std::optional<std::string> refusal = co_await requestClearSpace(
        m_ports.transport, m_ports.sessions, m_settings.cloudApiBase + kClearSpacePath, std::move(plate),
        kRequestTimeoutMs, m_codePage);
    // requestClearSpace gives back a refusal text, so an empty optional means success.
    m_ports.prompter.message(refusal ? *refusal : std::string(kDone));
}

void FeeTabCommands::Panel9Click() {
    Database* database = m_ports.database();
    if (!database) {
        return;
    }
    try {
        // The query runs before the grid is touched: if it throws, the old rows stay and the error
        // is shown. The rows are replaced as a whole new vector, not changed in place.
        auto rows = std::make_shared<std::vector<InOutRecord>>(
            InOutRecordRepository(*database).byPlateLike(m_ports.view.current().plateInput));
        m_ports.view.edit().DBGrid1 = std::move(rows);
        m_ports.view.publish();
    } catch (const std::exception& error) {
        m_ports.prompter.error(error.what());
    }
}

// The paths passed in end in an open "parkinglotId=", so that parameter has to stay last when a
// path is changed.
std::string FeeTabCommands::pageAddress(const std::string& base, const std::string& path) const {
    return cloudPageAddress(base, path, m_ports.sessions);
}

// The entry and exit forms are the same page and differ only in action: 0 for entry, 1 for exit.
std::string FeeTabCommands::manualEntryPage() const {
    return pageAddress(m_settings.cloudApiBase, "/parkinglot/inoutinput?action=0&parkinglotId=");
}

std::string FeeTabCommands::manualExitPage() const {
    return pageAddress(m_settings.cloudApiBase, "/parkinglot/inoutinput?action=1&parkinglotId=");
}

std::string FeeTabCommands::monthCardPage() const {
    return pageAddress(m_settings.cloudApiBase, "/parkinglot/monthcardlist?parkinglotId=");
}

std::string FeeTabCommands::passageListPage() const {
    return pageAddress(m_settings.cloudApiBase, "/parkinglot/inoutlist?parkinglotId=");
}

// Built on cloudWebBase, unlike the other pages, which use cloudApiBase, so both settings have to
// be filled.
std::string FeeTabCommands::assistantPage() const {
    return pageAddress(m_settings.cloudWebBase, "/parkinglot/ai?v=2.0&parkinglotId=");
}

} // namespace corvel
