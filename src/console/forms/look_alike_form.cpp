// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/forms/look_alike_form.h"

#include "store/look_alike_entries.h"

#include <algorithm>
#include <exception>

namespace corvel {

namespace {

// Decides whether an exit without a known entry deserves the look-alike pop-up, searches for
// candidates off the engine thread and shows them. LookAlikeSearch::offer() drops exits that are
// not in doubt and parks the rest in m_next; run() takes them from there, searches on the worker
// and hands the result to LookAlikeForm::show(). choose() then writes the attendant's pick into
// the pop-up and the console. m_next and m_running are used on the engine thread only, so they
// need no lock.
constexpr const char* kCloudNoEntry = "云端：无入场记录";
constexpr const char* kEntryWas = "入场记录：";
constexpr const char* kSeparator = "，";
constexpr const char* kForExit = "（出场识别为 ";
constexpr const char* kClose = "）";

} // namespace

LookAlikeForm::LookAlikeForm(Ports ports) : m_ports(std::move(ports)) {}

bool LookAlikeForm::wanted(const LookAlikeRequest& request) {
    return !request.cloudAnswered || request.cloudSaidNoEntry;
}

std::string LookAlikeForm::windowStart() const {
    return localTimeDaysBefore(m_ports.now(), kLookAlikeDays);
}

// Gives 0 and leaves the view alone when nothing was found. An entry with 0 edits also stops the
// pop-up if the cloud gave no verdict, but not if it said there is no entry: then even the exact
// plate is offered.
std::size_t LookAlikeForm::show(const LookAlikeRequest& request, std::vector<LookAlikeEntry> found) {
    // Without the cloud's word, an entry of exactly this plate means the car did come in.
    const bool exact =
        std::any_of(found.begin(), found.end(), [](const LookAlikeEntry& e) { return e.edits == 0; });
    if (found.empty() || (!request.cloudSaidNoEntry && exact)) {
        return 0;
    }
    LookAlikeView& view = m_ports.view.edit();
    view.visible = true;
    ++view.showRevision;
    view.lane = request.lane;
    view.exitPlate = request.plate;
    view.exitLaneName = request.laneName;
    view.exitPicture = request.picturePath;
    view.reason = request.cloudSaidNoEntry ? std::string(kCloudNoEntry)
                                           : "本地近" + std::to_string(kLookAlikeDays) + "天无此车入场记录";
    view.candidates.clear();
    for (const LookAlikeEntry& entry : found) {
        view.candidates.push_back(LookAlikeCandidate{entry.record.id, entry.record.plate, entry.record.lane,
                                                     entry.record.create_time, entry.record.photo,
                                                     entry.edits});
    }
    // An index chosen for the previous exit would point into the new candidates, so it goes with
    // them.
    view.chosen = -1;
    view.chosenText.clear();
    m_ports.view.publish();
    return found.size();
}

// A choice made after the pop-up closed, or past the end of the list, changes nothing.
void LookAlikeForm::choose(std::size_t index) {
    LookAlikeView& view = m_ports.view.edit();
    if (!view.visible || index >= view.candidates.size()) {
        return;
    }
    const LookAlikeCandidate& entry = view.candidates[index];
    view.chosen = static_cast<int>(index);
    view.chosenText = std::string(kEntryWas) + entry.plate + kSeparator + entry.laneName + kSeparator +
                      entry.create_time + kForExit + view.exitPlate + kClose;
    m_ports.view.publish();
    m_ports.console.edit().pubfee = view.chosenText;
    m_ports.console.publish();
}

void LookAlikeForm::close() {
    m_ports.view.edit().visible = false;
    m_ports.view.publish();
}

LookAlikeSearch::LookAlikeSearch(LookAlikeForm& form, Scheduler& scheduler, Prompter& prompter, Find find)
    : m_form(form), m_scheduler(scheduler), m_prompter(prompter),
      m_find(std::make_shared<const Find>(std::move(find))) {}

LookAlikeSearch::~LookAlikeSearch() {
    m_tasks.cancelAll();
    m_worker.halt();
}

void LookAlikeSearch::offer(const LookAlikeRequest& request) {
    if (!LookAlikeForm::wanted(request)) {
        return;
    }
    m_next = request;
    if (!m_running) {
        // Set before the spawn, since run() clears it at its end and that must be the last word.
        m_running = true;
        m_tasks.spawn(m_scheduler, run());
    }
}

// Loops until no exit waits. If B and then C are offered while A is searched, C overwrites B, A's
// result is dropped and C is searched next.
Task<void> LookAlikeSearch::run() {
    while (m_next) {
        const LookAlikeRequest request = std::move(*m_next);
        // Moving out of an optional leaves it engaged; without the reset the loop would search the
        // same exit again.
        m_next.reset();
        std::vector<LookAlikeEntry> found;
        // A named callable: a temporary with a destructor in a co_await is destroyed twice by the
        // compiler this project builds with.
        auto search = [find = m_find, plate = request.plate, since = m_form.windowStart()] {
            // Runs on the worker thread, so it uses only its captured copies and the shared Find,
            // not the object.
            return (*find)(plate, since);
        };
        try {
            found = co_await m_worker.run(search);
        } catch (const std::exception& error) {
            m_prompter.error(error.what());
            // Back to the loop test, so an exit that arrived meanwhile still gets its search.
            continue;
        }
        if (!m_next) {
            m_form.show(request, std::move(found));
        }
    }
    m_running = false;
}

} // namespace corvel
