// SPDX-License-Identifier: GPL-3.0-or-later
// The offline session: the offline account's console on the simulated cameras and the local
// database alone, its monthly-card window, card holders driving in and a camera going away.
#include "demo_script.h"
#include "demo_support.h"

#include "store/database.h"
#include "ui/application.h"
#include "ui/common/lane_video_panel.h"

#include <QTableWidget>
#include <QWidget>

#include <soci/soci.h>

namespace corvel {

namespace {

constexpr const char* kOfflineConsole = "TNHallForm";
constexpr const char* kMonthCards = "TmonthcardForm";

// The grid's columns the demo reads and edits.
constexpr int kPlateColumn = 1;
constexpr int kAddressColumn = 8;

/// The monthly-card grid's row holding plate; -1 when none. Screen thread.
int gridRow(QTableWidget* grid, const std::string& plate) {
    // A null grid skips the loop and gives -1, so callers can pass on a window that is not open.
    for (int row = 0; grid && row < grid->rowCount(); ++row) {
        // A cell without an item gives null here and is passed over.
        const QTableWidgetItem* item = grid->item(row, kPlateColumn);
        if (item && item->text().toStdString() == plate) {
            return row;
        }
    }
    return -1;
}

// Null while the monthly-card window is not visible. The table is found by its type, not by a
// name. Screen thread, like gridRow.
QTableWidget* cardGrid() {
    QWidget* window = visibleTopLevel(kMonthCards);
    return window ? window->findChild<QTableWidget*>() : nullptr;
}

} // namespace

// The order matters: the login opens the console the other steps use, and the card step stores
// 京A88888 as valid and 京B99999 as expired for the steps that drive them in. The steps hold this
// object's pointer, so it must outlive them.
std::vector<DemoScript::Step> DemoScript::offlineSteps() {
    return {
        {"无网登录", [this] { return offlineLoginStep(); }},
        {"月卡窗口增改删", [this] { return monthCardsStep(); }},
        {"有效月卡入场", [this] { return offlineCardStep("京A88888", true); }},
        {"过期月卡不开闸", [this] { return offlineCardStep("京B99999", false); }},
        {"相机掉线只停本车道", [this] { return cameraLostStep(); }},
        {"链路状态灯：相机掉线与恢复", [this] { return offlineLinkStripStep(); }},
    };
}

std::string DemoScript::offlineLoginStep() {
    // The login is shown only once none of its tasks is running and its database is there.
    waitFor("the login screen ready", [&] {
        bool ready = false;
        onEngine([&] { ready = m_program.login().tasksRunning() == 0 && m_program.login().database(); });
        return ready;
    });
    onEngine([this] { m_program.login().showForConsole(); });
    const ProgramSettings& settings = m_program.settings();
    pressLogin(settings.offlineAccountName, settings.offlineAccessCode);
    waitFor("the offline console", [&] {
        bool shown = false;
        onScreen([&] { shown = visibleTopLevel(kOfflineConsole) != nullptr; });
        return shown;
    });
    clickButton(kOfflineConsole, "openAllbt");
    std::string lanes;
    waitFor("live video on the offline console's lanes", [&] {
        int playing = 0;
        int listed = 0;
        // Rebuilt at each poll, so the report lists the lanes of the last, successful poll once.
        lanes.clear();
        onScreen([&] {
            QWidget* window = visibleTopLevel(kOfflineConsole);
            for (int n = 1; window && n <= 2; ++n) {
                const std::string ip = labelText(window, ("ip" + std::to_string(n)).c_str());
                auto* panel = window->findChild<LaneVideoPanel*>(QStringLiteral("pnlVideo%1").arg(n));
                listed += ip.empty() ? 0 : 1;
                // A lane counts as playing once its panel has painted a frame; having a panel is
                // not enough. Both lanes must also show an address before the wait ends.
                playing += panel && panel->framesPainted() > 0 ? 1 : 0;
                lanes += (lanes.empty() ? "" : ", ") + ip;
            }
        });
        return listed == 2 && playing == 2;
    });
    return "无网账号登录, 无网值班台打开所有设备, 车道 " + lanes + " 视频在播放";
}

// Reads the plate's newest card, the one with the highest id, as one line of text. An empty string
// means no card, which the steps use to see a deletion. Phone and address may be NULL or empty and
// are then left out.
std::string DemoScript::vipCard(const std::string& plate) {
    std::string expiry;
    std::string username;
    std::string phone;
    std::string address;
    double amount = 0;
    soci::indicator phoneSet = soci::i_null;
    soci::indicator addressSet = soci::i_null;
    database().session() << "SELECT expire_time, amount, username, phone, address FROM VIP WHERE plate = :p "
                            "ORDER BY id DESC LIMIT 1",
        soci::use(plate), soci::into(expiry), soci::into(amount), soci::into(username),
        soci::into(phone, phoneSet), soci::into(address, addressSet);
    // Asked right after the query, before the session runs another statement, since the answer
    // belongs to the last one.
    if (!database().session().got_data()) {
        return {};
    }
    // The amount is cut to a whole number, so 300.0 reads "收费 300". The texts the card step waits
    // for follow this same order of fields.
    std::string text =
        plate + " 至 " + expiry + " 收费 " + std::to_string(static_cast<long long>(amount)) + " " + username;
    text += phoneSet == soci::i_ok && !phone.empty() ? " " + phone : "";
    text += addressSet == soci::i_ok && !address.empty() ? " " + address : "";
    return text;
}

// Each change made in the window is checked in the database through vipCard, not just on screen.
// The cards for 京A88888 and 京B99999 are left in place for the steps that follow; the third plate's
// card is added, changed and deleted here.
std::string DemoScript::monthCardsStep() {
    drainBoxes();
    const std::string valid = "京A88888";
    const std::string expired = "京B99999";
    const std::string changed = "京C77777";
    // A run over a database an earlier demo left: the plates start with no card.
    database().session() << "DELETE FROM VIP WHERE plate IN (:a, :b, :c)", soci::use(valid),
        soci::use(expired), soci::use(changed);

    // Panel4 on the console opens the card window; the Panel4 clicked further down belongs to that
    // window and adds a card.
    clickButton(kOfflineConsole, "Panel4");
    waitFor("the monthly-card window", [&] {
        bool shown = false;
        onScreen([&] { shown = cardGrid() != nullptr; });
        return shown;
    });
    struct Typed {
        std::string plate, expiry, amount, username, phone, address;
    };
    // Passes all six fields each time, the empty ones too, because the boxes are shared by one
    // card after another.
    const auto type = [&](const Typed& card) {
        typeInto(kMonthCards, "plate", card.plate);
        typeInto(kMonthCards, "expire_time", card.expiry);
        typeInto(kMonthCards, "amount", card.amount);
        typeInto(kMonthCards, "username", card.username);
        typeInto(kMonthCards, "phone", card.phone);
        typeInto(kMonthCards, "address", card.address);
    };
    // Polls until the plate's newest card contains the given text. It is one unbroken piece of
    // vipCard's line, so a text spanning several fields must keep their order and spacing.
    const auto stored = [&](const std::string& plate, const std::string& holds) {
        std::string card;
        waitFor("the card " + plate + " holding \"" + holds + "\"", [&] {
            card = vipCard(plate);
            return !card.empty() && card.find(holds) != std::string::npos;
        });
        return card;
    };

    // "添加", as typed: an empty amount, a date with slashes, a date and time.
    type({valid, "2099/12/31", "", "张伟", "13900000001", ""});
    clickButton(kMonthCards, "Panel4");
    // The typed 2099/12/31 is to be stored with dashes and the last second of that day, and the
    // empty amount as 0.
    const std::string validCard = stored(valid, "2099-12-31 23:59:59 收费 0 张伟");
    type({expired, "2020-1-31", "300", "刘洋", "", ""});
    clickButton(kMonthCards, "Panel4");
    // The single-digit month of 2020-1-31 is to be stored as 01. The date is long past, which
    // makes this the expired card.
    const std::string expiredCard = stored(expired, "2020-01-31 23:59:59 收费 300 刘洋");
    type({changed, "2027-03-31 23:59:59", "200", "赵磊", "", ""});
    clickButton(kMonthCards, "Panel4");
    // A time that was typed is kept as it is.
    stored(changed, "2027-03-31 23:59:59 收费 200 赵磊");

    // "修改" of the plate in the boxes, then one cell edited in the grid.
    type({changed, "2028-03-31", "260", "赵磊", "13800000000", ""});
    clickButton(kMonthCards, "Panel6");
    closeBox("车牌信息修改成功");
    // Waits for the new date, amount and phone together, so the card as it was before the change
    // cannot meet it.
    const std::string changedCard = stored(changed, "2028-03-31 23:59:59 收费 260 赵磊 13800000000");
    bool edited = false;
    onScreen([&] {
        QTableWidget* grid = cardGrid();
        const int row = gridRow(grid, changed);
        if (row >= 0 && grid->item(row, kAddressColumn)) {
            // Changing the item stands for an edit typed into the cell. No button is pressed after
            // it, so the wait below shows that the edit alone reaches the database.
            grid->item(row, kAddressColumn)->setText(QStringLiteral("东区3号楼"));
            edited = true;
        }
    });
    if (!edited) {
        throw StepFailed("the grid does not list " + changed);
    }
    const std::string addressed = stored(changed, "东区3号楼");
    screenshot(kMonthCards, "monthcards");

    // "删除" of the row under the cursor.
    bool chosen = false;
    onScreen([&] {
        QTableWidget* grid = cardGrid();
        const int row = gridRow(grid, changed);
        if (row >= 0) {
            // The delete button takes no plate from this step, so the row has to be made current
            // before the click.
            grid->setCurrentCell(row, kPlateColumn);
            chosen = true;
        }
    });
    if (!chosen) {
        throw StepFailed("the grid does not list " + changed);
    }
    clickButton(kMonthCards, "Panel5");
    // The database is waited for first; the grid is then read once, before its window is closed.
    waitFor("the card " + changed + " deleted", [&] { return vipCard(changed).empty(); });
    bool listed = true;
    onScreen([&] {
        listed = gridRow(cardGrid(), changed) >= 0;
        if (QWidget* window = visibleTopLevel(kMonthCards)) {
            window->close();
        }
    });
    if (listed) {
        throw StepFailed("the grid still lists the deleted card " + changed);
    }
    return "月卡窗口添加 " + validCard + "; " + expiredCard + "; 修改 " + changedCard + ", 表格内改地址 → " +
           addressed + "; 删除 " + changed + " 后表格与数据库均无此卡";
}

// Drives a car with a card into lane 1. Both outcomes must leave a local record; what differs is
// whether the barrier opens.
std::string DemoScript::offlineCardStep(const std::string& plate, bool opens) {
    const std::string ip = labelOn(kOfflineConsole, "ip1");
    // Barrier pulses from earlier steps stay in the count, so the step compares with the count
    // before arrival: from 3, an opening must give at least 4 and a refusal must leave 3.
    const std::size_t pulses = barrierCount(ip);
    arrive(ip, plate);
    std::string row;
    waitFor("the local record", [&] { return !(row = record(plate)).empty(); });
    if (opens) {
        waitFor("the barrier", [&] { return barrierCount(ip) > pulses; });
        waitFor("the operator log row", [&] { return opLogged("开闸", plate); });
        screenshot(kOfflineConsole, "offline");
        return plate + " 在 " + ip + ": 本地月卡有效 → " + barrierCall(ip) + ", 记录 " + row +
               ", 日志 \"开闸\"";
    }
    // The lane's message is waited for before the count is compared, so the check is made once the
    // console has dealt with the card.
    std::string status;
    waitFor("the lane telling the card ran out", [&] {
        status = labelOn(kOfflineConsole, "status1");
        return status.find("过期") != std::string::npos;
    });
    if (barrierCount(ip) != pulses) {
        throw StepFailed("the barrier opened for an expired card");
    }
    return plate + " 在 " + ip + ": 月卡已过期, 道闸不开, 车道显示 \"" + status + "\", 记录 " + row;
}

// Relies on the valid card for 京A88888 from the card step, as the car on lane 1 must open the
// barrier without help.
std::string DemoScript::cameraLostStep() {
    const std::string first = labelOn(kOfflineConsole, "ip1");
    const std::string second = labelOn(kOfflineConsole, "ip2");
    const auto answers = [&](bool reachable) {
        cameras("POST", "/camera", nlohmann::json{{"ip", second}, {"reachable", reachable}}.dump());
    };
    answers(false);
    std::string lost;
    // Nobody drives in on lane 2 and nobody presses its button: the console notices alone.
    waitFor("lane 2 telling its camera is gone", [&] {
        // The notice has to contain lane 2's own camera address, so some other status text does
        // not end the wait.
        lost = labelOn(kOfflineConsole, "status2");
        return lost.find(second) != std::string::npos;
    });
    // Lane 1 is not held up by it.
    const std::string plate = "京A88888";
    const std::size_t pulses = barrierCount(first);
    arrive(first, plate);
    waitFor("lane 1's barrier while lane 2's camera is gone", [&] { return barrierCount(first) > pulses; });
    // Given back only after lane 1 has opened its barrier, so that opening falls within the
    // outage. The next step also starts by waiting for this camera's green light.
    answers(true);
    waitFor("lane 2's notice gone once its camera answers again",
            [&] { return labelOn(kOfflineConsole, "status2").empty(); });
    return "相机 " + second + " 断开: 车道2 显示 \"" + lost + "\"; 车道1 " + plate + " 照常开闸 (" +
           barrierCall(first) + "); 相机恢复后提示消失";
}

} // namespace corvel
