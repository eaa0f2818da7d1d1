// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvel::cloudsim {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

/// One lane item as the program reads it from the lane list.
struct Lane {
    std::string laneId;
    std::string laneName;
    std::string ip;
    std::string sn;
    int action = 0; ///< 0 entry, 1 exit
    std::string deviceModel;
    std::string hkpasswd;
    std::string controlModel;
};

/// Card kinds as the owner lookup numbers them (car_pay_type).
enum CardType {
    kCardMonthly = 1,
    kCardVip = 3,
    kCardFree = 4,
    kCardOwnerTemp = 5,
    kCardVisitor = 6,
    kCardFamily = 7,
    kCardStoredValue = 8
};

struct MonthCard {
    std::vector<std::string> plates;
    std::string userName;
    std::string address;
    std::string phone;
    int payType = kCardMonthly;
    std::string expire; ///< "YYYY-MM-DD", valid through the end of that day
    int spaces = 1;
};

struct Tariff {
    int freeMinutes = 15;
    std::int64_t centsPerHour = 500;
    std::int64_t dailyCapCents = 4000; ///< 0 = no cap
    int ownerTempDiscountPercent = 50;
};

enum class PassageState { Inside, AwaitingPayment, Paid, Left };

/// One stay of a car, from its entry to its exit.
struct Passage {
    std::string id; ///< the "inoutid" the program follows
    std::string plate;
    std::string inLaneSn;
    std::string outLaneSn;
    TimePoint inTime;
    std::optional<TimePoint> outTime;
    PassageState state = PassageState::Inside;
    std::int64_t amountCents = 0; ///< fee asked at the exit
    std::int64_t paidCents = 0;
    std::string payMethod; ///< "online", "cash", "free", "cleared", "replaced" or empty
    std::string worker;
    std::string image;
    bool manual = false;
};

/// Car kinds as the fee query reports them (carType).
enum CarType {
    kCarTemporary = 0,
    kCarMonthly = 1,
    kCarMember = 3,
    kCarFree = 4,
    kCarOwnerTemp = 5,
    kCarVisitor = 6
};

struct CarKind {
    int carType = kCarTemporary;
    const MonthCard* card = nullptr;
    int remainDays = 0;
};

struct ParkingLot {
    std::string id;
    std::string name;
    int clientmode = 0;
    std::string closegate = "0";
    int totalSpaces = 100;
    int remainSpaces = 100;
    Tariff tariff;
    std::vector<Lane> lanes;
    std::vector<MonthCard> cards;
    std::vector<Passage> passages;                   ///< oldest first
    std::map<std::string, TimePoint> lastReport;     ///< plate -> last accepted entry or exit report
    std::map<std::string, std::int64_t> workerCents; ///< account -> cash taken
    std::int64_t collectedCents = 0;

    const Lane* laneBySn(const std::string& sn) const;
    const Lane* laneById(const std::string& laneId) const;
    const MonthCard* cardFor(const std::string& plate) const;
    /// The stay of the plate that has not ended yet (newest first), or nullptr.
    Passage* openPassage(const std::string& plate);
    Passage* passageById(const std::string& inoutid);
    Passage* lastPassage(const std::string& plate);
    CarKind classify(const std::string& plate, TimePoint now) const;
    /// Fee for a stay of the given length for the given car kind.
    std::int64_t feeCents(std::int64_t minutes, int carType) const;
    void freeSpace() { remainSpaces = std::min(totalSpaces, remainSpaces + 1); }
    void takeSpace() { remainSpaces = std::max(0, remainSpaces - 1); }
};

struct Account {
    std::string name;
    std::string passwordMd5; ///< only the digest the program sends is kept
    std::string parkinglotId;
};

/// A barrier command the cloud accepted (it relays them to the lane).
struct GateEvent {
    std::string parkinglotId;
    std::string sn;
    int status = 0; ///< 0 open, 1 close
    std::string plate;
    std::string path;
    TimePoint time;
};

struct StoredImage {
    std::string bytes;
    std::string contentType;
};

/// The whole simulated cloud. Not thread-safe by itself: the server holds one lock around every use.
struct SimState {
    std::map<std::string, ParkingLot> lots;
    std::map<std::string, Account> accounts;   ///< by account name
    std::map<std::string, std::string> tokens; ///< token -> account name
    std::vector<GateEvent> gates;
    std::map<std::string, StoredImage> images; ///< by file name
    std::vector<std::string> imageOrder;       ///< oldest first, to bound memory
    std::chrono::seconds clockOffset{0};
    std::uint64_t nextPassage = 1000;
    std::uint64_t nextLane = 1;
    std::mt19937_64 random{std::random_device{}()};

    TimePoint now() const { return Clock::now() + clockOffset; }
    std::string newToken();
    std::string newPassageId() { return std::to_string(++nextPassage); }
    ParkingLot* lotForToken(const std::string& token);
    const Account* accountForToken(const std::string& token) const;
    ParkingLot* lot(const std::string& id);
};

/// "yyyy-mm-dd hh:nn:ss" in local time.
std::string formatTime(TimePoint time);
/// Whole minutes between two instants (never negative).
std::int64_t minutesBetween(TimePoint from, TimePoint to);
/// "H小时M分" for a number of minutes.
std::string durationText(std::int64_t minutes);
/// The car kind's name as the owner and record pages show it.
std::string carTypeName(int carType);
/// Days left on a card that is valid through the end of "YYYY-MM-DD"; nullopt when unreadable.
std::optional<int> daysLeft(const std::string& expire, TimePoint now);

} // namespace corvel::cloudsim
