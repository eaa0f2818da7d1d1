// SPDX-License-Identifier: GPL-3.0-or-later
// The booth session's commands: what the attendant does by hand on the console, each checked
// against what the cloud simulator received and what the windows show.
#include "demo_script.h"
#include "demo_support.h"

#include "cloud/session.h"
#include "tool/config_tool.h"
#include "ui/application.h"
#include "ui/booth/console_windows.h"
#include "ui/booth/timageshow_form2.h"
#include "ui/booth/tqymhall_form.h"
#include "ui/booth/tweb_form.h"
#include "ui/common/lane_video_panel.h"
#include "ui/common/qt_prompter.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <iostream>
#include <thread>
#include <vector>

namespace corvel {

namespace {

// Plays the attendant's part at the console, one step method per scene. A step clicks and types
// through the real widgets, waits until a window, a message box or a request in the cloud log
// shows the effect, and returns a line of text with what it saw; what does not appear fails the
// step. Widgets are touched inside onScreen lambdas that write into the step's locals, which the
// step reads afterwards. Steps that check the cloud take cloudLogMark before the click, so that an
// older request is not taken for their own. Message boxes outlive the step that raised them, hence
// drainBoxes at the start of several steps, and leaveStep has to come last because it ends the
// program.
constexpr const char* kConsole = "TqymhallForm";

} // namespace

// Calls no onScreen of its own: webPagesStep calls it from inside an onScreen lambda, and any
// other caller must do the same. Hidden windows are left out, so a page that was closed earlier is
// not counted as open.
std::vector<TwebForm*> DemoScript::webPages() {
    std::vector<TwebForm*> shown;
    for (TwebForm* page : m_program.consoles().webPageWindows()) {
        if (page->isVisible()) {
            shown.push_back(page);
        }
    }
    return shown;
}

// Replaces the whole content of the edit box. A missing window and a missing box both leave typed
// false, and the throw waits until the lambda is over, so the failure is raised in the script and
// not in the middle of the screen's work.
void DemoScript::typeInto(const std::string& window, const std::string& edit, const std::string& text) {
    bool typed = false;
    onScreen([&] {
        QWidget* top = topLevel(window);
        auto* box = top ? top->findChild<QLineEdit*>(QString::fromUtf8(edit.c_str())) : nullptr;
        if (box) {
            box->setFocus();
            // Selecting everything makes insert replace the old text; without it "88" put into a
            // box holding "12" could end up as "1288".
            box->selectAll();
            box->insert(QString::fromUtf8(text.c_str())); // as typed: the window forwards the edit
            typed = true;
        }
    });
    if (!typed) {
        throw StepFailed("no edit box " + edit + " on " + window);
    }
}

// Presses the first button of whatever box is current, also of boxes that say something else,
// until one containing the text has been closed. An empty text is found in every string, so
// closeBox("") takes the next box that has any words and returns them. Use answerBox where the
// choice of button matters.
std::string DemoScript::closeBox(const std::string& text) {
    std::string seen;
    waitFor("a box saying \"" + text + "\"", [&] {
        onScreen([&] {
            QMessageBox* box = m_program.boxes().current();
            if (box == nullptr) {
                return;
            }
            // The text is copied before the click, because the box may be gone once its button is
            // pressed.
            const std::string shown = box->text().toStdString();
            box->buttons().front()->click();
            if (shown.find(text) != std::string::npos) {
                seen = shown;
            }
        });
        return !seen.empty();
    });
    return seen;
}

// Closes what is open now without waiting for more. Without this a leftover box from an earlier
// step would be taken by closeBox("") as the answer to the new command.
void DemoScript::drainBoxes() {
    std::vector<std::string> closed;
    onScreen([&] { closed = m_program.boxes().closeAll(); });
    for (const std::string& text : closed) {
        std::cout << "demo: closed box: " << text << std::endl;
    }
}

// Unlike closeBox, it leaves a box with other words alone and keeps waiting, so an unexpected box
// in front holds this up. The text may be a part of the question, but the button's label must
// match in full.
void DemoScript::answerBox(const std::string& text, const std::string& button) {
    bool answered = false;
    waitFor("the question \"" + text + "\"", [&] {
        onScreen([&] {
            QMessageBox* box = m_program.boxes().current();
            if (box == nullptr || box->text().toStdString().find(text) == std::string::npos) {
                return;
            }
            for (QAbstractButton* choice : box->buttons()) {
                if (choice->text().toStdString() == button) {
                    choice->click();
                    answered = true;
                    // Leaves at once after the click, since the press may do away with the box and
                    // the buttons still to be visited.
                    return;
                }
            }
        });
        return answered;
    });
}

std::string DemoScript::webPagesStep() {
    drainBoxes();
    struct Page {
        const char* button;
        const char* caption;
        const char* path;
        const char* query;
    };
    // The captions serve the report only; path and query are what the cloud must be asked for. The
    // first two pages share a path, and only action=0 or action=1 tells them apart.
    const Page pages[] = {
        {"manulin", "手工入场", "/parkinglot/inoutinput", "action=0"},
        {"manualout", "手工出场", "/parkinglot/inoutinput", "action=1"},
        {"Panel10", "进出记录", "/parkinglot/inoutlist", "parkinglotId="},
        {"monthbt", "月卡管理", "/parkinglot/monthcardlist", "parkinglotId="},
        {"Panel16", "AI播报", "/parkinglot/ai", "v=2.0"},
    };
    std::string line;
    for (const Page& page : pages) {
        // A fresh mark for each page keeps the request of the page before from passing for this
        // one.
        const std::uint64_t mark = cloudLogMark();
        clickButton(kConsole, page.button);
        // The page is the cloud's: the embedded browser asking the cloud for it is the proof.
        awaitCloudRequest(mark, page.path, page.query);
        line += std::string(line.empty() ? "" : ", ") + page.caption + " → " + page.path + "?" + page.query;
    }
    int assistantWidth = 0;
    bool assistantBar = false;
    // A width of 0 stands for "page not found yet". Width and bar are read in one lambda, so both
    // belong to the same moment, and the width is noted here because the pages are closed further
    // down.
    waitFor("the assistant page beside the console and the assistant bar", [&] {
        onScreen([&] {
            for (TwebForm* page : webPages()) {
                if (page->url().find("/parkinglot/ai") != std::string::npos) {
                    assistantWidth = page->width();
                }
            }
            assistantBar = visibleTopLevel("TAIForm") != nullptr;
        });
        return assistantWidth > 0 && assistantBar;
    });
    std::size_t open = 0;
    onScreen([&] {
        // The list is taken once, since closing pages changes what webPages returns. The count and
        // the picture of the first page must come before the closing.
        const auto pagesOpen = webPages();
        open = pagesOpen.size();
        if (!pagesOpen.empty()) {
            pagesOpen.front()->grab().save(
                QString::fromStdString((m_settings.screenshotFolder / "screenshot-web.png").string()));
        }
        for (TwebForm* page : pagesOpen) {
            page->close();
        }
    });
    std::cout << "demo: screenshot " << (m_settings.screenshotFolder / "screenshot-web.png").string()
              << std::endl;
    return line + ": " + std::to_string(open) + " 个网页窗口, 页面都从云端载入; AI播报 窗口宽 " +
           std::to_string(assistantWidth) + ", 助手栏已显示";
}

std::string DemoScript::spacesAndOwnerStep() {
    drainBoxes();
    std::uint64_t mark = cloudLogMark();
    typeInto(kConsole, "spacetxt", "88");
    clickButton(kConsole, "tbcw");
    const nlohmann::json update = awaitCloudRequest(mark, "/parkinglotapi/spaceupdate");
    // Any wording is accepted, as it goes into the report; the drained boxes at the start make
    // this the command's own answer.
    const std::string spacesAnswer = closeBox("");

    typeInto(kConsole, "plateInput", "京B88888");
    clickButton(kConsole, "Panel8");
    std::string owner;
    std::string card;
    std::string plates;
    // The name alone decides when the card is filled. Card and plates are read again in the same
    // lambda on each try, so the three texts reported come from one reading.
    waitFor("the owner on the owner card", [&] {
        onScreen([&] {
            QWidget* console = topLevel(kConsole);
            owner = labelText(console, "usernamev");
            card = labelText(console, "monthcardv");
            plates = labelText(console, "carplatesv");
        });
        return owner.find("王芳") != std::string::npos;
    });
    closeBox("操作成功，请查看结果");

    mark = cloudLogMark();
    clickButton(kConsole, "clearspace");
    const nlohmann::json clear = awaitCloudRequest(mark, "/parkinglotapi/clearspace");
    const std::string clearAnswer = closeBox("");
    // A logged request without a body gives an empty string here instead of an exception, and the
    // bodies pass through withoutToken before they reach the report.
    return "同步车位 88 → " + withoutToken(update.value("body", "")) + ", 回复 \"" + spacesAnswer +
           "\" | 查询业主 京B88888 → " + owner + " " + card + " " + plates + " | 清除占位 → " +
           withoutToken(clear.value("body", "")) + ", \"" + clearAnswer + "\"";
}

std::string DemoScript::releaseCommandsStep() {
    drainBoxes();
    // Read before the click, so the report names the car shown when the button was pressed, even
    // if the release changes the label.
    const std::string plate = labelOn(kConsole, "pubplate");
    std::uint64_t mark = cloudLogMark();
    clickButton(kConsole, "feebt");
    const nlohmann::json gate = awaitCloudRequest(mark, "/parkinglotapi/gate");
    const std::string freeAnswer = closeBox("操作");

    // "收费放行" charges the exit the console follows; with none followed the attendant is told.
    mark = cloudLogMark();
    clickButton(kConsole, "feeok");
    std::string chargeAnswer;
    nlohmann::json charge;
    // Two outcomes are valid, and the first to be seen ends the wait: a request in the cloud log,
    // or a box, which is closed on the spot. A null charge means no such request so far, and the
    // report then says so.
    waitFor("the charge or the attendant's message", [&] {
        charge = cloudRequest(mark, "/parkinglotapi/manualdoout", "");
        onScreen([&] {
            if (QMessageBox* box = m_program.boxes().current()) {
                chargeAnswer = box->text().toStdString();
                box->buttons().front()->click();
            }
        });
        return !charge.is_null() || !chargeAnswer.empty();
    });
    return "免费放行 " + plate + " → " + withoutToken(gate.value("body", "")) + ", \"" + freeAnswer +
           "\" | 收费放行 → " +
           (charge.is_null() ? std::string("未发送") : withoutToken(charge.value("body", ""))) +
           (chargeAnswer.empty() ? "" : ", \"" + chargeAnswer + "\"");
}

std::string DemoScript::recordSearchStep() {
    typeInto(kConsole, "plateInput", "N1000");
    clickButton(kConsole, "Panel9");
    std::vector<std::string> found;
    waitFor("the plates found in the record grid", [&] {
        // The condition can run many times; without clearing, the rows of earlier tries would pile
        // up.
        found.clear();
        onScreen([&] {
            auto* grid = topLevel(kConsole)->findChild<QTableView*>(QStringLiteral("DBGrid1"));
            QAbstractItemModel* rows = grid ? grid->model() : nullptr;
            for (int r = 0; rows && r < rows->rowCount(); ++r) {
                found.push_back(rows->index(r, 1).data().toString().toStdString());
            }
        });
        // The grid counts as filtered once it has 1 to 10 rows and each plate contains the
        // searched text. With 500 rows, or 3 rows of which one is another plate, the old content
        // may still be showing, so it tries again.
        if (found.empty() || found.size() > 10) {
            return false;
        }
        for (const std::string& plate : found) {
            if (plate.find("N1000") == std::string::npos) {
                return false;
            }
        }
        return true;
    });
    // A double click on the newest row shows its picture.
    onScreen([&] {
        // Row 0 exists, because the wait above ends only with at least one plate found. The signal
        // is emitted directly, so no mouse position has to be worked out.
        auto* grid = topLevel(kConsole)->findChild<QTableView*>(QStringLiteral("DBGrid1"));
        emit grid->doubleClicked(grid->model()->index(0, 1));
    });
    std::string shown;
    waitFor("the picture view of the record", [&] {
        onScreen([&] {
            QWidget* view = visibleTopLevel("TimageshowForm");
            auto* plate = view ? view->findChild<QLineEdit*>(QStringLiteral("plate")) : nullptr;
            shown = plate ? plate->text().toStdString() : std::string();
        });
        // Comparing with the first plate, not just checking for a window, keeps a view still
        // showing another record from passing.
        return shown == found.front();
    });
    screenshot("TimageshowForm", "picture");
    onScreen([] {
        if (QWidget* view = visibleTopLevel("TimageshowForm")) {
            view->close();
        }
    });
    std::string list;
    for (const std::string& plate : found) {
        list += (list.empty() ? "" : " ") + plate;
    }
    return "查找 \"N1000\": " + std::to_string(found.size()) + " 条, 最新在前: " + list +
           " | 双击第一行 → 图片窗口 " + shown;
}

std::string DemoScript::videoViewStep() {
    const Lane& l = lane(1);
    // Finds the camera's item by the lane number in its user data, not by its caption. An item
    // without such data reads as 0.
    const auto doubleClick = [&] {
        onScreen([&] {
            auto* tree = topLevel(kConsole)->findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
            for (QTreeWidgetItemIterator it(tree); tree && *it; ++it) {
                if ((*it)->data(0, Qt::UserRole).toInt() == l.number) {
                    emit tree->itemDoubleClicked(*it, 0);
                }
            }
        });
    };
    doubleClick();
    std::int64_t frames = 0;
    waitFor("live video in the camera's own window", [&] {
        onScreen([&] {
            auto* view = qobject_cast<TimageshowForm2*>(visibleTopLevel("TimageshowForm2"));
            // Stays 0 while the window is missing or has painted nothing, so a value above 0
            // proves both the window and the video.
            frames = view ? view->pnlVideo1()->framesPainted() : 0;
        });
        return frames > 0;
    });
    doubleClick(); // the same camera again: still one window
    int views = 0;
    onScreen([&] {
        // Goes through all top-level windows itself, since visibleTopLevel hands back a single one
        // and could not reveal a second. A count of 0 fails the step as well.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            views += widget->objectName() == QStringLiteral("TimageshowForm2") && widget->isVisible() ? 1 : 0;
        }
    });
    if (views != 1) {
        throw StepFailed(std::to_string(views) + " video windows of one camera");
    }
    clickButton(kConsole, "Panel7");
    screenshot("TimageshowForm2", "video-view");
    onScreen([] {
        if (QWidget* view = visibleTopLevel("TimageshowForm2")) {
            view->close();
        }
    });
    return "双击相机 " + l.name + " (" + l.ip +
           ") → 视频窗口在播放, 再次双击仍只有 1 个窗口, \"显示所有\" 置前";
}

std::string DemoScript::satelliteWindowsStep() {
    struct Opened {
        const char* button;
        const char* caption;
        const char* window;
    };
    const Opened windows[] = {
        {"recordbt", "本地日志", "TInoutRecordForm"},
        {"Panel15", "值守日志", "TOPlogForm"},
        {"Panel12", "系统设置", "TsettingCenterForm"},
        {"cameratools", "相机工具", "TsettingForm"},
    };
    std::string line;
    // Each window stays open while the next is opened; they are hidden together after the picture
    // is taken.
    for (const Opened& opened : windows) {
        clickButton(kConsole, opened.button);
        waitFor(std::string("the window ") + opened.window, [&] {
            bool shown = false;
            onScreen([&] { shown = visibleTopLevel(opened.window) != nullptr; });
            return shown;
        });
        line += std::string(line.empty() ? "" : ", ") + opened.caption + " → " + opened.window;
    }
    // The camera tool is handed the console's session for registering lanes.
    waitFor("the console's session handed to the camera tool", [&] {
        bool handed = false;
        onEngine([&] {
            const auto session = m_program.sessions().session();
            // The token must not be empty, or two empty tokens would compare equal before anything
            // was handed over. This state is read through onEngine, not onScreen.
            handed = session && !session->token().empty() && m_program.tool().token() == session->token();
        });
        return handed;
    });
    screenshot("TOPlogForm", "oplog");
    onScreen([&] {
        for (const Opened& opened : windows) {
            if (QWidget* window = visibleTopLevel(opened.window)) {
                window->hide();
            }
        }
    });

    // "一" hides the console; the assistant bar's "车场软件" brings it back.
    clickButton(kConsole, "minBt");
    // Without waiting for the console to go, the later wait for its return could be met by a
    // console that had not hidden yet.
    waitFor("the console hidden", [&] {
        bool hidden = false;
        onScreen([&] { hidden = visibleTopLevel(kConsole) == nullptr; });
        return hidden;
    });
    clickButton("TAIForm", "Panel2");
    waitFor("the console shown again", [&] {
        bool shown = false;
        onScreen([&] { shown = visibleTopLevel(kConsole) != nullptr; });
        return shown;
    });
    return line + ", 相机工具已拿到会话 | \"一\" 隐藏值班台, 助手栏 \"车场软件\" 恢复";
}

std::string DemoScript::shiftChangeStep() {
    drainBoxes();
    const std::uint64_t mark = cloudLogMark();
    // Counted before the click, so the report can be recognised as one file more: with 3 before,
    // exactly 4 are expected at the end.
    const std::size_t reports = shiftReportFiles();
    clickButton(kConsole, "Panel14");
    waitFor("the account list with the console hidden", [&] {
        bool ready = false;
        onScreen([&] {
            ready = visibleTopLevel(kConsole) == nullptr && visibleTopLevel("TaccountlistForm") != nullptr;
        });
        return ready;
    });
    // The attendant picks the next operator from the list and confirms the change.
    std::string next;
    // With no table or no rows nothing is clicked and next stays empty; the wait for the question
    // below then has nothing to answer it.
    onScreen([&] {
        auto* grid = topLevel("TaccountlistForm")->findChild<QTableView*>();
        if (grid && grid->model()->rowCount() > 0) {
            next = grid->model()->index(0, 0).data().toString().toStdString();
            emit grid->clicked(grid->model()->index(0, 0));
        }
    });
    // Confirms the change by pressing the question's first button and keeps its words for the
    // report.
    const std::string question = closeBox("");
    awaitCloudRequest(mark, "/parkinglot/loginout");
    waitFor("the login screen", [&] {
        bool shown = false;
        onScreen([&] { shown = m_program.loginWindow().isVisible(); });
        return shown;
    });
    onScreen([] {
        if (QWidget* accounts = visibleTopLevel("TaccountlistForm")) {
            accounts->hide();
        }
    });
    pressLogin("demo", "123456");
    std::string duty;
    waitFor("the console back after the next login", [&] {
        onScreen([&] {
            // Only a visible console counts, because the hidden one could still carry the label
            // from the shift before.
            QWidget* console = visibleTopLevel(kConsole);
            duty = console ? labelText(console, "Label2") : std::string();
        });
        return !duty.empty();
    });
    if (shiftReportFiles() != reports + 1) {
        throw StepFailed("the shift change wrote no shift report");
    }
    return "人员换班: 交班报表存为 PDF, 值班台隐藏, 账号列表中选 " + next + " (\"" + question +
           "\") → 云端收到登出, 登录窗口; demo 再登录 → 值班台回来 (" + duty + ")";
}

// Goes through the exit twice, first refusing and then agreeing, so that the refusal is shown to
// leave the program running. Nothing that needs the windows can follow this step.
std::string DemoScript::leaveStep() {
    drainBoxes();
    clickButton(kConsole, "closeBT");
    answerBox("确定要退出本软件吗？", "否");
    const std::string cancelled = closeBox("操作已取消");
    clickButton(kConsole, "closeBT");
    answerBox("确定要退出本软件吗？", "是");
    // The windows close in their order; the last box is seen before the program goes.
    const std::string left = closeBox("已退出系统");
    // The program ends on its own: its event loop returns and the script is asked to finish.
    const auto deadline = std::chrono::steady_clock::now() + m_settings.stepLimit;
    // m_stopping is set from outside this method. The loop looks every 100 ms and touches no
    // widget, as the screen's event loop is on its way out; past stepLimit the step fails instead
    // of hanging.
    while (!m_stopping) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw StepFailed("the program did not end after \"确定要退出本软件吗？\" was answered 是");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "\"X\" → 确定要退出本软件吗？ 否 → \"" + cancelled + "\"; 再按 \"X\" → 是 → 各窗口依次关闭, \"" +
           left + "\" → 程序结束";
}

} // namespace corvel
