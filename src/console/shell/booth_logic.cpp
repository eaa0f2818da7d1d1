// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shell/booth_logic.h"

#include "console/forms/settings_centre.h"
#include "console/shell/console_clock.h"
#include "console/shell/console_login.h"

#include "console/road/road_texts.h"
#include "console/shell/console_texts.h"
#include "store/database.h"
#include "store/in_out_record_repository.h"
#include "store/local_time.h"
#include "store/shift_report.h"

#include <cstdlib>
#include <thread>

namespace corvel {
namespace {

/// An event that arrived before the lanes' road exists or after the console closed.
Task<void> nothingToDo() {
    // Finishes at once, which frees the lane's strand for its next event. It gives the plate road
    // hook a Task to return when there is no road to hand the event to.
    co_return;
}

// Turns a gate command into a Task<void> that m_tasks can own. The lane and action are copied into
// the coroutine, but the gate control is held by reference, so it has to outlive the task; close()
// and the destructor cancel the tasks for that reason.
Task<void> awaitGate(GateControl& gates, int lane, int action) {
    co_await gates.GateCommand(lane, action);
}

/// The passages go to the booth's database; a booth without a shared server keeps its file as
/// it always did.
PassageLedger::Store ledgerStore(const std::shared_ptr<BoothStore>& store,
                                 const std::filesystem::path& folder) {
    // Without a shared server the ledger gets a single opener for the program folder and has no
    // second database to tell apart.
    if (!store->hasShared()) {
        return {[folder] { return std::make_unique<Database>(folder); }};
    }
    // With a shared server the ledger gets three calls: open the database in use, open the booth's
    // file whatever is in use, and ask whether a connection it holds is still the current one.
    // Each holds the store by shared_ptr, so the store lives at least as long as the ledger.
    return {[store] { return store->open(); }, [store] { return store->openFile(); },
            [store](const Database& database) { return store->current(database); }};
}

/// What a round of the booth's database on a worker came to.
struct StoreRound {
    // What reconnect() reported as moved. cardsFailure below is empty both when the card copy went
    // through and when the round made none.
    CopiedUp copied;
    std::string cardsFailure;
};

} // namespace

// Builds the parts that need no lanes and hooks this object into the console. The road, devices,
// gates, payments and fee tab come later, in created(), which the console calls from FormCreate().
// The hooks set here can therefore run while those are still null, and they test for that and for
// m_closed.
BoothLogic::BoothLogic(BoothConsole& console, Ports ports, Settings settings)
    : m_console(console), m_ports(ports), m_settings(std::move(settings)),
      m_pictureView(PictureView::Ports{m_ports.scheduler, m_ports.transport, m_ports.sessions,
                                       m_ports.prompter,
                                       [this](const std::string& plate, const std::string& sn) {
                                           // The picture view knows the passage by its camera's
                                           // serial, while the shift log wants a lane, so the
                                           // serial is looked up first. An unknown serial gives
                                           // lane 0, which shiftEvent() takes as "no lane of the
                                           // console".
                                           shiftEvent(shift_kinds::kFree, laneOfSerial(sn), plate, "",
                                                      m_ports.login.accountTyped());
                                       }},
                    PictureView::Settings{m_settings.cloudApiBase, m_settings.systemCodePage}),
      m_assistantBar(AssistantBar::Ports{
          .scheduler = m_ports.scheduler,
          .showConsole = [this] { m_console.show(); },
          .openAssistantPage =
              [this] {
                  // m_views exists from created() until close(), but the assistant bar is there
                  // before and after, so a click outside that span does nothing.
                  if (m_views && !m_closed) {
                      m_views->openAssistantPage();
                  }
              },
      }),
      m_store(std::make_shared<BoothStore>(m_settings.programFolder)),
      m_ledger(std::make_unique<PassageLedger>(ledgerStore(m_store, m_settings.programFolder))),
      m_unreported(console.views().unreported, console.views().console, m_ports.prompter),
      m_links(m_ports.scheduler, m_ports.transport,
              [] { return formatLocalTime(std::chrono::system_clock::now()); }),
      m_lookAlike(LookAlikeForm::Ports{
          .view = console.views().lookAlike,
          .console = console.views().console,
          .prompter = m_ports.prompter,
      }),
      m_lookAlikeSearch(m_lookAlike, m_ports.scheduler, m_ports.prompter,
                        // The search thread's own connection, which follows the booth to its file
                        // while the shared server is away.
                        [connection = std::make_shared<BoothConnection>(m_store)](const std::string& plate,
                                                                                  const std::string& since) {
                            return connection->run([&](Database& database) {
                                return findLookAlikeEntries(database, plate, since);
                            });
                        }),
      m_shiftReport(ShiftReportForm::Ports{
                        .view = console.views().shiftReport,
                        .prompter = m_ports.prompter,
                        .database = [shell = &m_console.shell()] { return shell->database(); },
                        .worker = [login = &m_ports.login] { return login->accountTyped(); },
                    },
                    m_settings.programFolder) {
    // The form borrows the ledger through a plain pointer; ownership stays with m_ledger.
    m_unreported.setLedger(m_ledger.get());
    // This hook runs on the camera libraries' threads and is read there without a lock, so it is
    // set here, before FormCreate() registers the lanes' routes.
    m_console.setArrival([this](LaneHandover& handover) { recordArrival(handover); });
    m_console.setCreated([this] { created(); });
    m_console.setDevicePass([this] {
        if (m_devices && !m_closed) {
            m_tasks.spawn(m_ports.scheduler, m_devices->openAll());
        }
    });
    m_console.setCommandPort([this](const std::string& control) { command(control); });
    m_console.setPlateRoad([this](LaneHandover handover) {
        // A plate is the camera's own word that it is there.
        m_links.seen(LinkId::camera(handover.lane), "");
        // An event that finds no road, or a closed console, ends here without a report. Its
        // passage is not lost by that: recordArrival() gave it to the ledger before the strand
        // queued the event.
        return m_road && !m_closed ? m_road->HandleLaneEvent(std::move(handover)) : nothingToDo();
    });
    // Unlike the parts made in created(), the video views depend on no lane list. The database and
    // the operator are passed as calls, so each use gets the value of that moment and not the one
    // at construction.
    m_videoViews = std::make_unique<VideoViews>(
        VideoViews::Ports{
            .scheduler = m_ports.scheduler,
            .prompter = m_ports.prompter,
            .workers = m_ports.workers,
            .libraries = m_ports.libraries,
            .database = [shell = &m_console.shell()] { return shell->database(); },
            .operatorAccount = [login = &m_ports.login] { return login->accountTyped(); },
            .recorded =
                [this](const VideoViewPassage&) {
                    // The passage is already recorded when this runs. A grid that cannot be
                    // reloaded is shown to the attendant as an error and does not throw back into
                    // the video view.
                    try {
                        m_console.shell().showNewestRecords();
                    } catch (const std::exception& error) {
                        m_ports.prompter.error(error.what());
                    }
                },
            // The view's camera is none of the console's lanes: the row names its lane.
            .openedByHand =
                [this](const OpLogRow& row) {
                    // Lane 0 makes shiftEvent() use the name given as its last argument.
                    shiftEvent(shift_kinds::kGate, 0, row.plate, "", row.worker, row.lane);
                },
        },
        VideoViews::Settings{m_settings.programFolder, m_settings.deviceEncryptionKey,
                             m_settings.vzLoginPassword, m_settings.systemCodePage});
}

// For engine callers: it reads the settings centre's own state. Code on the lane-control thread
// must use the published snapshot instead, as the gate settings in created() do.
bool BoothLogic::switchOn(ConsoleSwitch which) {
    return m_console.shell().settingCentre().isChecked(which);
}

// Starts the command and returns without waiting for its result. Before created() and after
// close() the request is dropped.
void BoothLogic::gate(int lane, int action) {
    if (m_gates && !m_closed) {
        m_tasks.spawn(m_ports.scheduler, awaitGate(*m_gates, lane, action));
    }
}

// Timers, link checks and tasks hold this object, so they are stopped before its members go.
// close() does the same, but the destructor does not rely on it having run.
BoothLogic::~BoothLogic() {
    m_links.stop();
    m_tasks.cancelAll();
    m_ports.scheduler.stopTimer(m_flushTimer);
    m_ports.scheduler.stopTimer(m_storeTimer);
}

// One round with the shared server. The database work runs on a worker so that a slow or absent
// server does not hold up the engine; the flags, the log and the views are touched after the
// co_await.
Task<void> BoothLogic::storeRound() {
    // Set before the first suspension, so a timer tick that comes while the worker is still busy
    // starts no second round beside it.
    m_storeRoundRunning = true;
    // Decided here and handed over by value, so the worker does not read an engine member. Once
    // m_cardsCopiedDown is set, later rounds leave the cards alone and just reconnect.
    const bool copyCards = !m_cardsCopiedDown;
    // A named callable: a temporary with a destructor in a co_await is destroyed twice by the
    // compiler this project builds with.
    auto work = [store = m_store, copyCards] {
        StoreRound done;
        if (copyCards && !store->fallingBack()) {
            // The file keeps the cards as last copied, for the look-ups of an outage to come.
            try {
                // A failed copy is turned into text inside the worker, so reconnect() below still
                // runs in the same round.
                store->copyCardsDown();
            } catch (const std::exception& error) {
                done.cardsFailure = error.what();
            }
        }
        done.copied = store->reconnect();
        return done;
    };
    const StoreRound round = co_await m_ports.workers.run(work);
    m_storeRoundRunning = false;
    if (copyCards && round.cardsFailure.empty() && !m_store->fallingBack()) {
        m_cardsCopiedDown = true;
    } else if (!round.cardsFailure.empty()) {
        m_ports.debugLog.write(std::string(road_texts::kErrorLogPrefix) + round.cardsFailure);
    }
    // Most rounds move nothing and should leave no trace. One passage or one action is enough to
    // log the counts and reread the unreported list, whose rows may now be in the other database.
    if (round.copied.passages > 0 || round.copied.actions > 0) {
        m_ports.debugLog.write(std::string(console_texts::kCopiedUpPassages) +
                               std::to_string(round.copied.passages) + console_texts::kCopiedUpActions +
                               std::to_string(round.copied.actions) + console_texts::kUnreportedUnit);
        m_unreported.refresh();
    }
    showStoreState();
}

void BoothLogic::showStoreState() {
    ConsoleViewModel& view = m_console.views().console;
    const std::string notice = m_store->fallingBack() ? console_texts::kOnBoothFile : "";
    // This runs after each store round and on each flush tick, every two seconds, so the window is
    // published to only when the notice really changes.
    if (view.current().databaseNotice != notice) {
        view.edit().databaseNotice = notice;
        view.publish();
    }
}

// Runs on a library thread, before the lane's strand has the event. Lanes count from 1, so lane 3
// reads lanes[2]; a number outside the list returns with no record made and the hand-over's key
// untouched.
void BoothLogic::recordArrival(LaneHandover& handover) {
    const auto& lanes = m_console.shell().lanes();
    if (handover.lane < 1 || handover.lane > static_cast<int>(lanes.size())) {
        return;
    }
    // The key is written into the hand-over itself, which the console then moves to the strand, so
    // the road can find this entry again. The operator is taken from accountOnDuty(), the
    // published value, because this is not the engine's thread.
    handover.passageKey =
        m_ledger->arrive(handover.lane, arrivedPassage(lanes[static_cast<std::size_t>(handover.lane - 1)],
                                                       handover, m_ports.login.accountOnDuty()));
}

// Retries the passages that could not be written and shows the result on their lanes. It compares
// the lanes held now with those of the last tick: with {1, 3} before and {3} now, lane 1 is told
// its record was written and lane 3 keeps the problem text.
void BoothLogic::flushHeldPassages() {
    m_ledger->flush();
    showStoreState();
    const std::set<int> held = m_ledger->lanesHeld();
    // Nothing held now or at the last tick means the fee labels belong to the road, so they are
    // left as they are. A lane that has just been freed still gets through here once, for its
    // "written" text.
    if (held.empty() && m_lanesHeld.empty()) {
        return;
    }
    // The attendant sees on the lane that its passages wait in memory, and when they are written.
    ConsoleViewModel& view = m_console.views().console;
    const std::string problem = m_ledger->problem();
    for (int lane = 1; lane <= kLaneAreas; ++lane) {
        if (held.contains(lane)) {
            view.edit().fee[lane] = console_texts::kRecordHeld + problem;
        } else if (m_lanesHeld.contains(lane)) {
            view.edit().fee[lane] = console_texts::kRecordHeldWritten;
        }
    }
    view.publish();
    // Replaced after the loop, because the loop needs the previous set to find the lanes that were
    // freed.
    m_lanesHeld = held;
    m_unreported.refresh();
}

// Returns the lane number counted from 1, or 0 when no lane has this serial. An empty serial
// matches nothing, even if a lane's own serial is empty too; with duplicates the first lane wins.
int BoothLogic::laneOfSerial(const std::string& sn) const {
    const auto& lanes = m_console.shell().lanes();
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (!sn.empty() && lanes[i].record.sn == sn) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Adds one line to the shift log, from which the shift report is made. It does nothing while the
// shell has no database or once the console has closed.
void BoothLogic::shiftEvent(const char* kind, int lane, const std::string& plate, const std::string& amount,
                            const std::string& worker, const std::string& laneName) {
    Database* database = m_console.shell().database();
    if (database == nullptr || m_closed) {
        return;
    }
    const auto& lanes = m_console.shell().lanes();
    ShiftEvent event;
    event.kind = kind;
    // A lane number in the list gives that lane's name; any other falls back on laneName. With
    // four lanes, lane 2 uses lanes[1], while lane 0 with a row from the operator log uses the
    // name in that row.
    event.lane = lane >= 1 && lane <= static_cast<int>(lanes.size())
                     ? lanes[static_cast<std::size_t>(lane - 1)].record.laneName
                     : laneName;
    event.plate = plate;
    event.worker_id = worker;
    // The follow-up does not know what a car paid online: the console's charge field holds the
    // amount of the exit it followed.
    const std::string money = amount.empty() && std::string_view(kind) == shift_kinds::kOnline
                                  ? m_console.views().console.current().paidadmount
                                  : amount;
    // strtod reads the leading number, so "6.5" becomes 6.5, and an empty amount, as barrier
    // events pass, becomes 0.
    event.amount = std::strtod(money.c_str(), nullptr);
    // By now the barrier has been worked or the payment taken. A log that cannot be written goes
    // to the debug log and does not stop the caller.
    try {
        ShiftEventLog(*database).record(event);
    } catch (const std::exception& error) {
        m_ports.debugLog.write(std::string(road_texts::kErrorLogPrefix) + error.what());
    }
}

// Builds the parts that need the lanes, in the order they lean on each other: the gates take the
// devices' demoFun(), the payments call the gates, the fee tab holds the payments, and the road
// holds both the gates and the followed exit of the payments. Moving one up would dereference a
// null pointer.
void BoothLogic::created() {
    ConsoleShell& shell = m_console.shell();
    ConsoleViewModel& view = m_console.views().console;
    // Passages an earlier run left waiting (it was killed or crashed) never reached the cloud.
    try {
        m_ledger->interruptEarlierRun(road_texts::kInterruptedRun);
    } catch (const std::exception& error) {
        m_ports.debugLog.write(std::string(road_texts::kErrorLogPrefix) + error.what());
    }
    // Read after the earlier run's passages were marked, so the list opens with them in it.
    m_unreported.refresh();
    m_shiftReport.setLoggedInAt(systemLocalClock()());
    m_flushTimer = m_ports.scheduler.startTimer(std::chrono::seconds(2), [this] { flushHeldPassages(); });
    // The link checks get plain pointers to the ledger and the store, which this object owns. An
    // empty string from either call means that there is no trouble to show.
    m_links.start(
        static_cast<int>(shell.lanes().size()), [ledger = m_ledger.get()] { return ledger->problem(); },
        [store = m_store.get()] {
            return store->fallingBack() ? console_texts::kOnBoothFile + std::string("：") + store->problem()
                                        : std::string();
        });
    // A booth without a shared server gets neither the rounds nor m_cards. The road's hooks below
    // test m_cards to tell the two kinds of booth apart.
    if (m_store->hasShared()) {
        m_cards = std::make_unique<BoothConnection>(m_store);
        const auto round = [this] {
            if (!m_storeRoundRunning && !m_closed) {
                m_tasks.spawn(m_ports.scheduler, storeRound());
            }
        };
        m_storeTimer = m_ports.scheduler.startTimer(kStoreRound, round);
        // The first round starts now and not one period later, so the booth's file gets its cards
        // as early as possible.
        round();
    }
    m_devices = std::make_unique<LaneDeviceManager>(
        LaneDeviceManager::Ports{
            m_ports.prompter,
            m_ports.workers,
            m_ports.libraries,
            m_console.eventRouter(),
            m_console.videoRouter(),
            m_console.laneDevices(),
            m_ports.debugLog,
            shell.deviceOpenSchedule(),
            view,
            {},
            {},
            [this](int lane, const std::string& error) { m_links.seen(LinkId::camera(lane), error); }},
        LaneDeviceManager::Settings{m_settings.programFolder, m_settings.deviceEncryptionKey,
                                    m_settings.vzLoginPassword, m_settings.systemCodePage},
        shell.lanes());

    // The barrier commands are decided on the lane-control thread: they read the switches and the
    // operator as published, never the engine's working copies.
    m_gates = std::make_unique<GateControl>(
        GateControl::Ports{m_ports.scheduler, m_ports.prompter, m_ports.transport, m_ports.sessions,
                           m_console.laneControl(), m_console.laneDevices(), m_ports.libraries,
                           m_devices->demoFun(), view},
        GateControl::Settings{m_settings.programFolder, m_settings.cloudApiBase, m_settings.systemCodePage,
                              [&settings = m_console.views().settingCentre](ConsoleSwitch which) {
                                  return settings.snapshot().isChecked(which);
                              },
                              [login = &m_ports.login] { return login->accountOnDuty(); },
                              [this](const OpLogRow& row) {
                                  // The operator log row carries the lane's name and not its
                                  // number, hence lane 0 and the name as the last argument.
                                  shiftEvent(shift_kinds::kGate, 0, row.plate, "", row.worker, row.lane);
                              },
                              m_store->hasShared() ? m_store : nullptr},
        shell.lanes());
    m_gates->setLinkSeen([this](LinkId link, const std::string& error) { m_links.seen(link, error); });
    // F1..F8 and the lane buttons: the command runs whole on the lane-control thread, whatever the
    // engine is doing; the engine hears of it afterwards.
    m_console.setGateCommand(m_gates->keyCommand());

    m_payments = std::make_unique<PaymentFollowUp>(
        PaymentFollowUp::Ports{
            .scheduler = m_ports.scheduler,
            .transport = m_ports.transport,
            .sessions = m_ports.sessions,
            .prompter = m_ports.prompter,
            .popups = m_popups,
            .showPaidExit = [this](const std::string& plate,
                                   int lane) { return m_gates->ShowPaidExit(plate, lane); },
            .gateCommand = [this](int lane, int action) { gate(lane, action); },
            .setFeeLabel =
                [&view](int lane, const std::string& text) {
                    // The lane number indexes the fee labels directly, so a follow-up without a
                    // usable lane, such as 0, changes no label.
                    if (lane >= 1 && lane <= kLaneAreas) {
                        view.edit().fee[lane] = text;
                        view.publish();
                    }
                },
            .setAllAmount =
                [&view](const std::string& text) {
                    view.edit().allamount = text;
                    view.publish();
                },
            .refreshClock =
                [&view] {
                    view.edit().time = clockText(systemWallClock()());
                    view.publish();
                },
            .showzbamount = [&shell] { return shell.settingCentre().isChecked(ConsoleSwitch::showzbamount); },
            .operatorAccount = [login = &m_ports.login] { return login->accountTyped(); },
            .shiftEvent =
                [this](const char* kind, int lane, const std::string& plate, const std::string& amount) {
                    shiftEvent(kind, lane, plate, amount, m_ports.login.accountTyped());
                },
        },
        PaymentFollowUp::Settings{m_settings.cloudApiBase, m_settings.systemCodePage}, shell.lanes());

    m_feeTab = std::make_unique<FeeTabCommands>(
        FeeTabCommands::Ports{
            .scheduler = m_ports.scheduler,
            .transport = m_ports.transport,
            .sessions = m_ports.sessions,
            .prompter = m_ports.prompter,
            .view = view,
            .payments = *m_payments,
            .gateCommand = [this](int lane, int action) { gate(lane, action); },
            .isopenTicked = [&shell] { return shell.settingCentre().isChecked(ConsoleSwitch::isopen); },
            .operatorAccount = [login = &m_ports.login] { return login->accountTyped(); },
            .database = [&shell] { return shell.database(); },
            .shiftEvent =
                [this](const char* kind, int lane, const std::string& plate, const std::string& amount) {
                    shiftEvent(kind, lane, plate, amount, m_ports.login.accountTyped());
                },
        },
        FeeTabCommands::Settings{m_settings.cloudApiBase, m_settings.cloudWebBase,
                                 m_settings.systemCodePage});

    m_views = std::make_unique<ViewCommands>(
        ViewCommands::Ports{
            .scheduler = m_ports.scheduler,
            .prompter = m_ports.prompter,
            .sessions = m_ports.sessions,
            .view = view,
            .login = m_ports.login,
            .consoleRight = [&shell] { return shell.screen().width; },
            .showAssistantBar = [this] { m_assistantBar.show(); },
            .closeWindows = [this] { closeWindows(); },
            .closeSys = [login = &m_ports.login] { login->closeSys(); },
        },
        ViewCommands::Settings{m_settings.cloudApiBase, m_settings.cloudWebBase});

    // The road's hooks below keep this reference, so the road must go before the payments; close()
    // resets them in that order.
    PaymentFollowUp& payments = *m_payments;
    m_road = std::make_unique<PlateRoad>(
        m_ports.scheduler,
        RoadPorts{m_ports.prompter, m_ports.transport, m_ports.sessions, view, *m_gates, m_ports.debugLog,
                  payments.followed()},
        RoadHooks{
            .database = [this, &shell]() -> Database* {
                // Without a shared server the road uses the shell's connection. Otherwise it uses
                // the booth's own, which can move to the booth's file while the server is away.
                if (!m_cards) {
                    return shell.database();
                }
                try {
                    return &m_cards->get();
                } catch (const std::exception& error) {
                    m_ports.debugLog.write(std::string(road_texts::kErrorLogPrefix) + error.what());
                    // The failure is logged and the road is told that there is no database for
                    // this call; the exception does not reach the lane event.
                    return nullptr;
                }
            },
            .switches = [this](ConsoleSwitch which) { return switchOn(which); },
            .noNetwork = [login = &m_ports.login] { return login->noNetworkTicked(); },
            .worker = [login = &m_ports.login] { return login->accountTyped(); },
            .workerOnDuty = [login = &m_ports.login] { return login->accountOnDuty(); },
            .startOrderTime = [&payments] { payments.startOrderTime(); },
            .startInoutTimer = [&payments] { payments.startInoutTimer(); },
            .showGatePopup =
                [&payments](const GatePopupRequest& popup) {
                    payments.ShowGatePopup(popup.sn, popup.amount, popup.plate, popup.inTime,
                                           popup.parkingTime, popup.inoutid, popup.lane);
                },
            .queryHallPopup =
                [this, &payments](const HallPopupRequest& hall) {
                    // Spawned and not awaited, so the lane's event does not wait for the cloud's
                    // answer. As one of m_tasks it is cancelled on closing.
                    m_tasks.spawn(m_ports.scheduler,
                                  payments.QueryHallPopup(hall.sn, hall.amount, hall.plate, hall.inTime,
                                                          hall.parkingTime, hall.inoutid));
                },
            .offerLookAlikes = [this](const LookAlikeRequest& request) { m_lookAlikeSearch.offer(request); },
            .reloadRecords =
                [this, &shell] {
                    if (m_cards && m_store->fallingBack()) {
                        // The server is away: the grid shows the cars the booth's file took.
                        ConsoleViewModel& grid = m_console.views().console;
                        // The grid gets a new vector and the old one is not changed, so code that
                        // still holds the previous rows can go on reading them.
                        grid.edit().DBGrid1 = std::make_shared<std::vector<InOutRecord>>(m_cards->run(
                            [](Database& database) { return InOutRecordRepository(database).newestPage(); }));
                        grid.publish();
                    } else {
                        shell.showNewestRecords();
                    }
                    m_unreported.refresh();
                },
            .ledger = m_ledger.get(),
        },
        RoadSettings{m_settings.cloudApiBase, m_settings.systemCodePage}, shell.lanes());
}

// Sends a window command to the part that carries it out. A name ending in "=" brings a value
// after it: "plateInput=A1" is an edit with the text "A1", while plain "plateInput" is the click,
// so the two cannot be confused.
void BoothLogic::command(const std::string& control) {
    // The fee tab stands for everything made in created(): it is null before that and again after
    // close(), so the pointers used below need no test of their own.
    if (!m_feeTab || m_closed) {
        return;
    }
    static constexpr std::string_view kEdited = "plateInput=";
    static constexpr std::string_view kAmountEdited = "paidadmount=";
    static constexpr std::string_view kSpacesEdited = "spacetxt=";
    static constexpr std::string_view kGridRow = "DBGrid1=";
    static constexpr std::string_view kCameraNode = "TreeView1=";
    static constexpr std::string_view kOpenedNode = "TreeView2=";
    static constexpr std::string_view kDismissed = "unreported.dismiss=";
    static constexpr std::string_view kLookAlikeChosen = "lookAlike.choose=";
    if (control.starts_with(kCameraNode)) {
        // atoi gives 0 for text that is no number, and TreeView1DblClick() refuses lane 0.
        TreeView1DblClick(std::atoi(control.c_str() + kCameraNode.size()));
    } else if (control.starts_with(kOpenedNode)) {
        m_videoViews->TreeView2Selected(std::atoi(control.c_str() + kOpenedNode.size()));
    } else if (control == "Panel7") {
        m_videoViews->Panel7Click();
    } else if (control == "Panel2") {
        m_videoViews->Panel2Click();
    } else if (control.starts_with(kGridRow)) {
        // Grid rows count from 0, unlike lanes: "DBGrid1=2" is the third row.
        DBGrid1DblClick(std::strtoul(control.c_str() + kGridRow.size(), nullptr, 10));
    } else if (control == "outImg") {
        m_pictureView.openPicture(m_console.views().console.current().outImg);
    } else if (control == "inImg") {
        m_pictureView.openPicture(m_console.views().console.current().inImg);
    } else if (control.starts_with(kEdited)) {
        m_feeTab->plateInputEdited(control.substr(kEdited.size()));
    } else if (control.starts_with(kAmountEdited)) {
        m_feeTab->paidadmountEdited(control.substr(kAmountEdited.size()));
    } else if (control.starts_with(kSpacesEdited)) {
        m_feeTab->spacetxtEdited(control.substr(kSpacesEdited.size()));
    } else if (control == "plateInput") {
        m_feeTab->plateInputClick();
    } else if (control == "allamount") {
        m_payments->RefreshWorkerAmount();
    } else if (control == "unreported") {
        m_unreported.show();
    } else if (control.starts_with(kDismissed)) {
        m_unreported.dismiss(std::atoll(control.c_str() + kDismissed.size()));
    } else if (control.starts_with(kLookAlikeChosen)) {
        m_lookAlike.choose(std::strtoul(control.c_str() + kLookAlikeChosen.size(), nullptr, 10));
    } else if (control == "lookAlike.close") {
        m_lookAlike.close();
    } else if (control == "shiftReport") {
        m_shiftReport.show();
    } else if (control.starts_with("pnlVideo")) {
        // The number follows the eight letters of "pnlVideo", so "pnlVideo3" gives 3.
        m_devices->panelClick(std::atoi(control.c_str() + 8));
    } else if (control == BoothConsole::kShiftHandover) {
        // The console sends this before it starts the shift change at the login, so the report
        // still finds the leaving operator's account there.
        m_shiftReport.handover();
    } else if (!m_views->run(control)) {
        // Last resort: run() of the view commands returned false for this name, so the fee tab
        // gets it.
        m_feeTab->run(control);
    }
}

void BoothLogic::DBGrid1DblClick(std::size_t row) {
    // Keeps its own hold on the rows, so a reload of the grid cannot take them away during the
    // call. The check below covers a row number from a longer, earlier page.
    const auto rows = m_console.views().console.current().DBGrid1;
    if (rows && row < rows->size()) {
        const InOutRecord& record = (*rows)[row];
        m_pictureView.openRecord(record.photo, record.plate, record.sn, record.paction);
    }
}

void BoothLogic::TreeView1DblClick(int lane) {
    const auto& lanes = m_console.shell().lanes();
    if (lane < 1 || lane > static_cast<int>(lanes.size())) {
        return;
    }
    const LaneItem& record = lanes[static_cast<std::size_t>(lane - 1)].record;
    std::vector<std::string> laneIps;
    const LaneDevices& devices = m_console.laneDevices();
    // Device slots count from 1 up to and including count(). The console made them from the same
    // lanes in the same order, so laneIps[0] is the address of lane 1.
    for (int n = 1; n <= devices.count(); ++n) {
        laneIps.push_back(devices.lane(n)->ip);
    }
    m_videoViews->TreeView1DblClick(CameraToShow{record.ip, record.laneName, record.sn, record.action},
                                    laneIps);
}

void BoothLogic::closeWindows() {
    // The engine's part of leaving; the screen closes the windows themselves in the same order.
    m_assistantBar.close();
    m_pictureView.Panel1Click();
    for (const VideoViewState& view : m_videoViews->view().current().views) {
        m_videoViews->closeView(view.number);
    }
}

// Shuts down in a fixed order: refuse new work, stop the lanes and timers, save the passages,
// cancel the tasks, then take the parts down. It blocks the calling thread while it saves, for
// about the given bound at most unless a single write takes longer.
void BoothLogic::close(std::chrono::milliseconds bound) {
    // Set first, because the hooks and timer calls test it and must start nothing new while the
    // rest is taken apart.
    m_closed = true;
    m_links.stop();
    // No lane event resumes inside the road or the report once they go below.
    m_console.stopLanes();
    m_ports.scheduler.stopTimer(m_flushTimer);
    m_flushTimer = 0;
    m_ports.scheduler.stopTimer(m_storeTimer);
    m_storeTimer = 0;
    // The cars queued on a lane or waiting for the cloud went through the barrier or will: their
    // records were written on arrival and stay listed until the attendant enters them.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The waiting passages get their reason before the loop below, so that it is part of what the
    // loop tries to write.
    m_ledger->abandonAll(road_texts::kClosedBeforeReport);
    // Tries at least once, even with a bound of zero, and then about every 100 ms. With quick
    // failures and a bound of 250 ms the tries fall near 0, 100, 200 and 300 ms, as the time is
    // checked after each failed try.
    while (!m_ledger->flush() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_ledger->lanesHeld().empty()) {
        m_ports.debugLog.write(std::string(road_texts::kErrorLogPrefix) + console_texts::kRecordHeld +
                               m_ledger->problem());
    }
    // With an empty command a new key press does nothing. One already queued holds its own copy
    // and may still run on the lane-control thread; m_gates is not among the parts reset below.
    m_console.setGateCommand({});
    // Running tasks hold references to the gates, the devices and the payments, so they are
    // cancelled before any of these is closed or reset.
    m_tasks.cancelAll();
    if (m_devices) {
        m_devices->closeWithin();
    }
    m_pictureView.close();
    m_assistantBar.close();
    // Users go before what they use: the road and the fee tab both refer to the payments, which
    // are therefore reset last.
    m_road.reset();
    m_views.reset();
    m_feeTab.reset();
    m_payments.reset();
}

} // namespace corvel
