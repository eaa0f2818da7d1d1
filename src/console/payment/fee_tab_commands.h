// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/scheduler.h"
#include "app/task.h"
#include "cloud/cloud_transport.h"
#include "cloud/session.h"
#include "console/payment/payment_follow_up.h"
#include "console/shell/console_view.h"
#include "platform/code_page.h"

#include <cstdint>
#include <map>
#include <optional>

#include <functional>
#include <set>
#include <string>

namespace corvel {

class Database;

/// What the attendant does from the fee tab and the owner card: charge and release the followed
/// exit, release the last car free, send the free-space count, look up an owner, clear a car's
/// space, search the local records, and the cloud's pages. Each command that asks the cloud is a
/// task; while it runs a second click of the same command starts nothing. Engine thread.
class FeeTabCommands {
public:
    struct Ports {
        Scheduler& scheduler;
        CloudTransport& transport;
        SessionHolder& sessions;
        Prompter& prompter;
        ConsoleViewModel& view;
        PaymentFollowUp& payments;
        /// A barrier command for a lane (0 open, 1 close).
        std::function<void(int lane, int action)> gateCommand;
        /// The settings centre's "半云开闸" is ticked.
        std::function<bool()> isopenTicked;
        /// The account typed on the login screen.
        std::function<std::string()> operatorAccount;
        /// The console's own database connection; null when it could not be opened.
        std::function<Database*()> database;
        /// A car let out by hand for the shift report (see PaymentFollowUp::Ports::shiftEvent).
        std::function<void(const char* kind, int lane, const std::string& plate, const std::string& amount)>
            shiftEvent = {};
    };
    struct Settings {
        std::string cloudApiBase;
        std::string cloudWebBase;
        std::string systemCodePage = "GBK";
    };

    FeeTabCommands(Ports ports, Settings settings);
    ~FeeTabCommands();
    FeeTabCommands(const FeeTabCommands&) = delete;
    FeeTabCommands& operator=(const FeeTabCommands&) = delete;

    /// Starts the command of the control with this name ("feeok", "feebt", "tbcw", "Panel8",
    /// "clearspace", "Panel9"); unknown names and a command already under way do nothing.
    void run(const std::string& control);
    /// The operator typed into an edit of the fee tab or the owner card.
    void paidadmountEdited(const std::string& text);
    void spacetxtEdited(const std::string& text);
    void plateInputEdited(const std::string& text);
    /// A click into plateInput clears it.
    void plateInputClick();

    Task<void> feeokClick();
    Task<void> feebtClick();
    Task<void> tbcwClick();
    Task<void> Panel8Click();
    Task<void> clearspaceClick();
    /// The local search: at most 10 passages whose plate holds the typed text, newest first.
    void Panel9Click();

    /// The cloud's pages, with the car park and the token of the current login.
    std::string manualEntryPage() const;
    std::string manualExitPage() const;
    std::string monthCardPage() const;
    std::string passageListPage() const;
    std::string assistantPage() const;

    /// Tasks not yet ended (tests wait for 0).
    std::size_t tasksRunning() { return m_tasks.running(); }

private:
    /// The manual charge of the exit and, once the cloud accepts it, its barrier; true when the car
    /// was let out.
    Task<bool> chargeAndRelease(FollowedExit exit);
    /// Posts an object-form body built from the session's token and car-park id plus extra.
    Task<std::string> post(std::string path, std::map<std::string, std::string> extra);
    std::string pageAddress(const std::string& base, const std::string& path) const;

    Ports m_ports;
    Settings m_settings;
    CodePage m_codePage;
    std::set<std::string> m_running;
    /// Last member: its tasks reach into everything above and go first.
    TaskScope m_tasks;
};

/// The card type text of "car_pay_type"; nothing for a type without a text.
const char* ownerCardType(std::int64_t carPayType);

/// The space count as the space-update body carries it: a whole number of at most nine digits
/// with an optional minus sign, blanks around it ignored; nothing for anything else.
std::optional<std::int64_t> wholeSpaceCount(const std::string& text);

} // namespace corvel
