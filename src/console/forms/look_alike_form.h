// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/task.h"
#include "app/view_model.h"
#include "app/worker_pool.h"
#include "console/shell/console_view.h"
#include "store/local_time.h"
#include "store/look_alike_entries.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvel {

/// An entry the pop-up offers for an exit that has none.
struct LookAlikeCandidate {
    long long recordId = 0;
    std::string plate;
    std::string laneName;
    std::string create_time;
    std::string photo;
    int edits = 0;
    bool operator==(const LookAlikeCandidate&) const = default;
};

/// What the look-alike pop-up ("相似车牌") shows: the exit, the look-alike entries found for it, and
/// the one the attendant took for the car's entry.
struct LookAlikeView {
    bool visible = false;
    unsigned showRevision = 0;
    int lane = 0;
    std::string exitPlate;
    std::string exitLaneName;
    std::string exitPicture;
    std::string reason; ///< why the exit has no entry: what the cloud said, or the local records
    std::vector<LookAlikeCandidate> candidates; ///< newest first
    int chosen = -1;                            ///< index into candidates; -1 while none is
    std::string chosenText;                     ///< which entry it was, for the attendant
    bool operator==(const LookAlikeView&) const = default;
};
using LookAlikeViewModel = ViewModel<LookAlikeView>;

/// An exit the look-alike search is asked about, once its report is done.
struct LookAlikeRequest {
    int lane = 0;
    std::string plate;
    std::string laneName;
    std::string picturePath;
    /// The cloud answered the report with a reply it could read.
    bool cloudAnswered = false;
    /// ... and said that it has no entry of this plate.
    bool cloudSaidNoEntry = false;
};

/// The look-alike pop-up: an exit whose plate has no entry (the cloud says "无入场记录", or no
/// cloud answered and the local records of the last days have no entry of it) may have come in
/// under a plate the entry camera read differently. The entries of the last days whose plates are
/// look-alikes are offered, newest first, with their pictures beside the exit's; choosing one tells
/// the attendant which entry it was. Nothing is sent to the cloud. Engine thread.
class LookAlikeForm {
public:
    struct Ports {
        LookAlikeViewModel& view;
        ConsoleViewModel& console;
        Prompter& prompter;
        LocalClock now = systemLocalClock();
    };

    explicit LookAlikeForm(Ports ports);

    /// True when the exit's entry is in doubt: the cloud said it has none, or did not answer.
    static bool wanted(const LookAlikeRequest& request);
    /// The time the entries looked at start from: kLookAlikeDays before now.
    std::string windowStart() const;
    /// Shows the look-alike entries found for the exit, when they call for the pop-up. Gives how
    /// many were offered.
    std::size_t show(const LookAlikeRequest& request, std::vector<LookAlikeEntry> found);
    /// The attendant takes candidate `index` for the car's entry.
    void choose(std::size_t index);
    /// "X": the pop-up goes.
    void close();

private:
    Ports m_ports;
};

/// Runs the look-alike searches of the exits on a thread of their own, with their own connection:
/// one walks every passage of the last days, which on a busy car park (or a cloud outage, when
/// every exit is searched) would hold up every lane's cars on the engine. One search at a time; an
/// exit offered while one runs waits, and a later one takes its place, since the pop-up shows one
/// exit, the newest. A search's result is dropped when another exit was offered meanwhile.
/// Engine thread.
class LookAlikeSearch {
public:
    /// The look-alike entries of a plate since a time; runs on the search thread.
    using Find =
        std::function<std::vector<LookAlikeEntry>(const std::string& plate, const std::string& since)>;

    LookAlikeSearch(LookAlikeForm& form, Scheduler& scheduler, Prompter& prompter, Find find);
    ~LookAlikeSearch();
    LookAlikeSearch(const LookAlikeSearch&) = delete;
    LookAlikeSearch& operator=(const LookAlikeSearch&) = delete;

    /// Searches for the exit (when its entry is in doubt) and shows what it finds. A database
    /// error is shown in the standard error box and offers nothing.
    void offer(const LookAlikeRequest& request);
    /// True while a search runs or waits.
    bool busy() const { return m_running; }

private:
    Task<void> run();

    LookAlikeForm& m_form;
    Scheduler& m_scheduler;
    Prompter& m_prompter;
    // Shared with the search thread's calls, which may outlive the object when it goes mid-search.
    std::shared_ptr<const Find> m_find;
    std::optional<LookAlikeRequest> m_next;
    bool m_running = false;
    WorkerPool m_worker{1};
    // Last: its end cancels the waiting task before the worker and the rest go.
    TaskScope m_tasks;
};

} // namespace corvel
