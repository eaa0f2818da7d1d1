// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/prompter.h"
#include "app/view_model.h"
#include "console/shell/console_view.h"
#include "store/local_time.h"

#include <functional>
#include <string>
#include <vector>

namespace corvel {

class Database;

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
        /// The console's own connection; null while there is none.
        std::function<Database*()> database;
        LocalClock now = systemLocalClock();
    };

    explicit LookAlikeForm(Ports ports);

    /// Looks for the exit's look-alike entries and, when there are any, shows them. Gives how many
    /// were offered. A database error is shown in the standard error box and offers nothing.
    std::size_t offer(const LookAlikeRequest& request);
    /// The attendant takes candidate `index` for the car's entry.
    void choose(std::size_t index);
    /// "X": the pop-up goes.
    void close();

private:
    Ports m_ports;
};

} // namespace corvel
