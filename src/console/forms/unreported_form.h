// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"
#include "console/shell/console_view.h"
#include "store/passage_journal.h"

#include <memory>
#include <vector>

namespace corvel {

class PassageLedger;

/// What the unreported passages' window ("未上报记录") shows.
struct UnreportedView {
    /// Oldest first; shared and never changed once published.
    std::shared_ptr<const std::vector<UnreportedPassage>> rows =
        std::make_shared<std::vector<UnreportedPassage>>();
    bool visible = false;
    unsigned showRevision = 0;
};
using UnreportedViewModel = ViewModel<UnreportedView>;

/// The passages the cloud never took (no answer, an answer it could not read, a close or a crash
/// before the report): the console's label counts them and the window lists them, so the attendant
/// can enter each through the cloud's manual entry and exit pages and then take it off the list.
/// A database error is shown in the standard error box. Engine thread.
class UnreportedForm {
public:
    UnreportedForm(UnreportedViewModel& view, ConsoleViewModel& console, Prompter& prompter);

    /// Where the list is kept; null until the console has its ledger.
    void setLedger(PassageLedger* ledger) { m_ledger = ledger; }
    /// Reads the count into the console's label and, while the window is shown, the list.
    void refresh();
    void show();
    /// "已补录": the attendant entered this passage by hand.
    void dismiss(long long recordId);

private:
    void showCount(long long count);

    UnreportedViewModel& m_view;
    ConsoleViewModel& m_console;
    Prompter& m_prompter;
    PassageLedger* m_ledger = nullptr;
};

} // namespace corvel
