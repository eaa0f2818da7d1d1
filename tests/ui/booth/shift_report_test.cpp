// SPDX-License-Identifier: GPL-3.0-or-later
// The shift report from a fixed database: its figures in the window and in the PDF that Qt's own
// writer makes of it, read back with pdftotext; the reports are kept, one per shift, for the
// booth's user alone.
#include "console/forms/shift_report_form.h"
#include "store/database.h"
#include "store/passage_journal.h"
#include "store/schema.h"
#include "store/shift_report.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "ui/booth/tshift_report_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvel {
namespace {

// Fills a temporary database through the journal and the event log, runs handover() or show() on
// the form, then checks the model's snapshot, the window and the text of the written file. One
// settable time string serves as the clock for the writers and the form alike, so a row's side of
// the shift boundary and a report's file name both follow from the time assigned last. The first
// test takes a handover, a report on demand and another handover in turn; the second blocks the
// reports' folder.
int argc = 1;
char arg0[] = "test_ui";
char* argv[] = {arg0, nullptr};

/// The PDF's text as pdftotext reads it, with every run of blanks made one blank.
std::string pdfText(const std::string& path) {
    QProcess reader;
    // With -layout a table row stays on one text line, which lets the test look for a lane and its
    // counts together; the final "-" sends the text to standard output.
    reader.start(QStringLiteral("pdftotext"),
                 {QStringLiteral("-layout"), QString::fromStdString(path), QStringLiteral("-")});
    // False when the program cannot start or runs past thirty seconds. The function still goes on,
    // so a caller's own text checks then fail as well.
    EXPECT_TRUE(reader.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    const std::string raw = reader.readAllStandardOutput().toStdString();
    std::string text;
    for (const char c : raw) {
        const bool blank = c == ' ' || c == '\t';
        // Line breaks are not blanks here, so rows stay apart: a lane name, three spaces, "2", a
        // tab and "0" come out with one space between the fields.
        if (!(blank && !text.empty() && text.back() == ' ')) {
            text += blank ? ' ' : c;
        }
    }
    return text;
}

// The order of the members matters: home comes before database, so the folder exists when the
// database opens in it and is removed after the database has closed.
class ShiftReportFixture : public ::testing::Test {
protected:
    ShiftReportFixture() : database(home.path()) { ensureSchema(database); }

    // Arrival and completion get the same time. A non-empty unreported text is the reason that
    // puts the passage in the report's list of unreported records.
    long long pass(const std::string& time, const std::string& lane, const std::string& direction,
                   const std::string& plate, const std::string& unreported = "") {
        now = time;
        Passage passage;
        passage.plate = plate;
        passage.lane = lane;
        passage.paction = direction;
        PassageJournal journal(database, clock);
        const long long id = journal.arrive(passage, 1);
        journal.complete(id, PassageOutcome{0, std::string(), "", unreported});
        return id;
    }
    void event(const std::string& time, const char* kind, const std::string& lane, const std::string& plate,
               double amount, const std::string& worker = "张三") {
        now = time;
        // The event's first field stays empty; the time printed in the report is the one just set
        // in now.
        ShiftEventLog(database, clock).record(ShiftEvent{"", kind, lane, plate, worker, amount});
    }

    test::TempDir home;
    Database database;
    std::string now;
    // Reads now at the moment of the call, so assigning to now moves the time for the journal, the
    // event log and the form together.
    LocalClock clock = [this] { return now; };
};

TEST_F(ShiftReportFixture, TheShiftsFiguresAreInTheWindowAndInThePdfKeptForLaterShifts) {
    QApplication app(argc, argv);
    // Before the shift.
    pass("2026-03-01 07:50:00", "入口一", "入场", "京A00001");
    // Were this 9 counted, the cash line would read 2 and 15.5 instead of 1 and 6.5, and the total
    // 4 and 30.75.
    event("2026-03-01 07:55:00", shift_kinds::kCash, "出口一", "京A00001", 9);
    // The shift.
    pass("2026-03-01 08:05:00", "入口一", "入场", "京A12345");
    pass("2026-03-01 08:06:00", "入口一", "入场", "京B12345");
    pass("2026-03-01 08:07:00", "入口二", "入场", "京C12345");
    pass("2026-03-01 09:00:00", "出口一", "出场", "京A12345");
    // An unreported exit still counts as a passage: the exit lane shows 2 with this one included.
    pass("2026-03-01 09:10:00", "出口一", "出场", "京B12345", "云端无应答");
    event("2026-03-01 09:00:30", shift_kinds::kCash, "出口一", "京A12345", 6.5);
    event("2026-03-01 09:05:00", shift_kinds::kOnline, "出口一", "京C12345", 12);
    // Online money is 12 + 3.25 = 15.25 over two payments; with the 6.5 in cash the total is 21.75
    // over three.
    event("2026-03-01 09:06:00", shift_kinds::kOnline, "出口一", "京D12345", 3.25);
    event("2026-03-01 09:20:00", shift_kinds::kFree, "出口一", "京E12345", 0);
    // A worker other than the form's attendant, to show that the report prints the name stored
    // with the event.
    event("2026-03-01 09:30:00", shift_kinds::kGate, "入口二", "京F12345", 0, "王五");

    ShiftReportViewModel model;
    test::ScriptedPrompter boxes;
    ShiftReportForm form(ShiftReportForm::Ports{model, boxes, [this] { return &database; },
                                                [] { return std::string("张三"); }, clock},
                         home.path());
    form.setPdfWriter(writeShiftReportPdf);
    // Sets the start of the shift, the lower bound that keeps the 07:50 and 07:55 rows out.
    form.setLoggedInAt("2026-03-01 08:00:00");
    TshiftReportForm window(model);

    now = "2026-03-01 10:00:00";
    form.handover();
    // Lets the window take up the published view. The snapshot does not depend on this: the second
    // test reads one without turning the event loop.
    app.processEvents();
    const ShiftReportView shown = model.snapshot();
    ASSERT_TRUE(shown.visible);
    const std::filesystem::path pdf = home.path() / "reports" / "shift-20260301-100000.pdf";
    ASSERT_EQ(shown.pdfPath, pdf.string()) << shown.status;
    EXPECT_EQ(shown.status, "已保存：" + pdf.string());
    // Masking with perms::all leaves the nine read, write and execute bits: 0600 for the file
    // here, 0700 for its folder below.
    EXPECT_EQ(std::filesystem::status(pdf).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(pdf.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const std::string text = pdfText(pdf.string());
    const char* const expected[] = {
        "交班报表",
        "值守人：张三",
        "班次：2026-03-01 08:00:00 至 2026-03-01 10:00:00",
        "入口一 2 0",
        "入口二 1 0",
        "出口一 0 2",
        "合计 3 2",
        "现金 1 6.5",
        "线上 2 15.25",
        "合计 3 21.75",
        "免费放行与手动开闸（2 次）",
        "2026-03-01 09:20:00 免费放行 出口一 京E12345 张三",
        "2026-03-01 09:30:00 手动开闸 入口二 京F12345 王五",
        "未上报记录（1 条，待补录）",
        "2026-03-01 09:10:00 出口一 京B12345 云端无应答",
    };
    // A line may stand anywhere in the text, so the order of the sections is not checked.
    for (const char* line : expected) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- the PDF's text:\n" << text;
    }
    EXPECT_EQ(text.find("京A00001"), std::string::npos) << "the shift before is not this one's";
    EXPECT_NE(window.report()->toPlainText().toStdString().find("线上"), std::string::npos);
    EXPECT_TRUE(window.isVisible());

    // The next shift starts at the change: its report on demand has none of the money above, and
    // the first shift's report stays where it was.
    now = "2026-03-01 11:00:00";
    form.show();
    const std::filesystem::path next = home.path() / "reports" / "shift-20260301-110000.pdf";
    ASSERT_EQ(model.snapshot().pdfPath, next.string());
    const std::string nextText = pdfText(next.string());
    EXPECT_NE(nextText.find("班次：2026-03-01 10:00:00 至 2026-03-01 11:00:00"), std::string::npos)
        << nextText;
    // The cash row is printed with zeros when the shift took no cash.
    EXPECT_NE(nextText.find("现金 0 0"), std::string::npos) << nextText;
    // The record dates from 09:10, before this shift began, yet it is listed again: the unreported
    // section is not limited to the shift's own hours.
    EXPECT_NE(nextText.find("未上报记录（1 条"), std::string::npos) << nextText;
    EXPECT_TRUE(std::filesystem::exists(pdf));

    // The shift changes in the same second as that report: both files are kept.
    form.handover();
    // The file name has a resolution of one second, so the second report of 11:00:00 gets the
    // suffix -2.
    const std::filesystem::path same = home.path() / "reports" / "shift-20260301-110000-2.pdf";
    EXPECT_EQ(model.snapshot().pdfPath, same.string());
    EXPECT_TRUE(std::filesystem::exists(next));
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(ShiftReportFixture, AReportThatCannotBeSavedSaysWhyAndIsShownAllTheSame) {
    QApplication app(argc, argv);
    // A file where the reports' folder should be.
    { std::ofstream(home.path() / "reports") << "x"; }
    ShiftReportViewModel model;
    test::ScriptedPrompter boxes;
    ShiftReportForm form(ShiftReportForm::Ports{model, boxes, [this] { return &database; },
                                                [] { return std::string("张三"); }, clock},
                         home.path());
    form.setPdfWriter(writeShiftReportPdf);
    now = "2026-03-01 10:00:00";
    form.show();
    const ShiftReportView shown = model.snapshot();
    EXPECT_TRUE(shown.visible);
    // An empty path marks the failed save; the reason goes into the status and the page is still
    // built.
    EXPECT_TRUE(shown.pdfPath.empty());
    EXPECT_TRUE(shown.status.starts_with("报表未能保存：")) << shown.status;
    // No login time was set in this test, and the shift is then taken from midnight of the current
    // day.
    EXPECT_NE(shown.html.find("班次：2026-03-01 00:00:00 至 2026-03-01 10:00:00"), std::string::npos);
}

} // namespace
} // namespace corvel
