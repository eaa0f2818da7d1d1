// SPDX-License-Identifier: GPL-3.0-or-later
// The booth's own help beyond the cloud: an exit read with a misread plate matched to its entry,
// and the shift report shown and saved as a PDF.
#include "demo_script.h"
#include "demo_support.h"

#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>

namespace corvel {

namespace {

constexpr const char* kConsole = "TqymhallForm";
constexpr const char* kLookAlike = "TlookAlikeForm";
constexpr const char* kShiftReport = "TshiftReportForm";

} // namespace

// Counts the PDFs directly in the reports folder, not in folders below it. With the error code
// passed in, a folder that does not exist yet gives 0 instead of an exception, which is what the
// first report of a fresh home folder needs.
std::size_t DemoScript::shiftReportFiles() const {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_settings.home / "reports", error)) {
        count += entry.path().extension() == ".pdf" ? 1 : 0;
    }
    return count;
}

std::string DemoScript::lookAlikeStep() {
    drainBoxes();
    const Lane& in = lane(laneOf("zs", 0));
    const Lane& out = lane(laneOf("zs", 1));
    // The entry camera reads the plate right; at the exit a dirty plate reads 8 as B and 2 as Z.
    const std::string plate = "京K80256";
    const std::string misread = "京KB0Z56";
    // The log mark is taken before the car arrives, so the wait cannot be met by an older request
    // for the same plate, and a quick request is not missed.
    std::uint64_t mark = cloudLogMark();
    arrive(in.ip, plate);
    awaitCloudRequest(mark, "/parkinglotapi/incar", plate);
    // The entry must be in the local records before the misread car reaches the exit, as it is the
    // entry the pop-up has to offer.
    waitFor("the entry's local record", [&] { return !record(plate).empty(); });
    mark = cloudLogMark();
    arrive(out.ip, misread);
    awaitCloudRequest(mark, "/parkinglotapi/outcar", misread);
    std::string reason;
    std::string offered;
    waitFor("the look-alike pop-up \"相似车牌\"", [&] {
        onScreen([&] {
            QWidget* window = visibleTopLevel(kLookAlike);
            auto* list = window ? window->findChild<QListWidget*>(QStringLiteral("candidates")) : nullptr;
            // Emptied at each poll, or the candidates of earlier polls would pile up in the
            // report.
            offered.clear();
            for (int row = 0; list && row < list->count(); ++row) {
                offered += list->item(row)->text().toStdString() + "; ";
            }
            reason = labelText(window, "reason");
        });
        return offered.find(plate) != std::string::npos;
    });
    // Marked after the pop-up is filled and before the choice, so the log read below leaves out
    // the exit's own report, which does carry the misread plate.
    const std::uint64_t chosenAt = cloudLogMark();
    onScreen([&] {
        auto* list = topLevel(kLookAlike)->findChild<QListWidget*>(QStringLiteral("candidates"));
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text().toStdString().find(plate) != std::string::npos) {
                // Emitting the list's signal runs the handlers a mouse click on the row would run.
                // The loop stops there, so it does not touch the list again after a handler may
                // have changed it.
                emit list->itemClicked(list->item(row));
                break;
            }
        }
    });
    std::string chosen;
    waitFor("the chosen entry", [&] {
        onScreen([&] { chosen = labelText(topLevel(kLookAlike), "chosenText"); });
        return chosen.find(plate) != std::string::npos;
    });
    screenshot(kLookAlike, "look-alike");
    // The choice is the attendant's alone: nothing about either plate goes to the cloud.
    nlohmann::json log = cloud("GET", "/_sim/log?since=" + std::to_string(chosenAt));
    for (const auto& request : log["data"]["requests"]) {
        std::string body = request["body"].is_string() ? request["body"].get<std::string>() : "";
        if (const auto json = nlohmann::json::parse(body, nullptr, false); !json.is_discarded()) {
            body = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        const std::string query = request["query"].is_string() ? request["query"].get<std::string>() : "";
        // Either plate in a body or a query fails the step, whatever the request's path.
        for (const std::string& text : {plate, misread}) {
            if (body.find(text) != std::string::npos || query.find(text) != std::string::npos) {
                throw StepFailed("choosing the entry sent " + request.value("path", "") + " to the cloud");
            }
        }
    }
    clickButton(kLookAlike, "closeBt");
    return out.name + " 读成 " + misread + " → 云端 \"" + reason + "\"; 相似车牌: " + offered + "选中 → \"" +
           chosen + "\", 云端未收到任何请求";
}

std::string DemoScript::shiftReportStep() {
    drainBoxes();
    // Counted before the click, because the step later asks for exactly one file more: with 4
    // reports before, there must be 5.
    const std::size_t before = shiftReportFiles();
    clickButton(kConsole, "shiftReport");
    std::string status;
    std::string text;
    waitFor("the shift report window with its PDF", [&] {
        onScreen([&] {
            QWidget* window = visibleTopLevel(kShiftReport);
            status = labelText(window, "status");
            auto* report = window ? window->findChild<QTextBrowser*>(QStringLiteral("report")) : nullptr;
            text = report ? report->toPlainText().toStdString() : std::string();
        });
        // Searching backwards from position 0 tests for a prefix: the status must begin with these
        // words, and what follows them is the file's path.
        return status.rfind("已保存：", 0) == 0;
    });
    const std::filesystem::path pdf = status.substr(std::string("已保存：").size());
    std::ifstream file(pdf, std::ios::binary);
    // Starts as five zero bytes, so a file that is missing or shorter than the PDF signature
    // leaves a head that does not match.
    std::string head(5, '\0');
    file.read(head.data(), 5);
    if (head != "%PDF-" || shiftReportFiles() != before + 1) {
        throw StepFailed("the shift report's PDF " + pdf.string() + " was not written");
    }
    // The window's text must hold each of these headings; the first one missing is named in the
    // failure.
    for (const char* figure : {"各车道进出", "现金", "线上", "免费放行与手动开闸", "未上报记录"}) {
        if (text.find(figure) == std::string::npos) {
            throw StepFailed(std::string("the shift report lacks ") + figure);
        }
    }
    screenshot(kShiftReport, "shift-report");
    onScreen([] {
        if (QWidget* window = topLevel(kShiftReport)) {
            window->close();
        }
    });
    std::string firstLines;
    // Takes at most four lines. For a text "A\nB" the first turn adds "A | " and moves the start
    // to 2; the second finds no line break, takes the rest and sets the start to the text's size,
    // which ends the loop.
    for (std::size_t start = 0, line = 0; line < 4 && start < text.size(); ++line) {
        const std::size_t end = text.find('\n', start);
        firstLines += text.substr(start, end - start) + " | ";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return "\"交班报表\": " + firstLines + "PDF " + pdf.filename().string() + " (" +
           std::to_string(std::filesystem::file_size(pdf)) + " 字节) 存于 reports/";
}

} // namespace corvel
