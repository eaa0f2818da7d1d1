// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/vip_repository.h"

#include "store/database.h"
#include "store/row_fetch.h"
#include "store/statement_values.h"

namespace corvel {

namespace {

// Reads and writes the cards in the VIP table. The SELECT built here is kept in the repository,
// and the readers add their own conditions to it, which is why it ends in a blank. bindCard()
// takes the columns by position, so the list here and the fields there must change together. The
// writers first turn typed dates and amounts into their stored form, so input that cannot be
// converted throws before a statement runs.
std::string selectCards(const Dialect& dialect) {
    return "SELECT id, coalesce(plate,''), " + dialect.timeText("expire_time") +
           ", coalesce(phone,''), coalesce(username,''), coalesce(address,''), coalesce(worker_id,0), "
           "coalesce(amount,0), " +
           dialect.timeText("create_time") + " FROM VIP ";
}

void bindCard(soci::statement& statement, VipCard& row) {
    store_detail::intoFields(statement, row.id, row.plate, row.expire_time, row.phone, row.username,
                             row.address, row.worker_id, row.amount, row.create_time);
}

// SQLite has no text-to-date conversion of its own, so the usual typed forms are read here and
// stored in the one form the other time columns use; a text that is no date writes nothing.
std::string storedDateTime(const std::string& text, const char* what, DateAlone dateAlone) {
    // A text that cannot be read as a date gives no value here, and the exception then names the
    // field through what and quotes the text. dateAlone settles which time a date typed without
    // one receives.
    if (auto normalised = normaliseDateTime(text, dateAlone)) {
        return *normalised;
    }
    throw StoreError(std::string(what) + "不是有效的日期: " + text);
}

// A card typed to expire on a day is paid for up to the end of that day.
std::string storedExpiry(const std::string& text) {
    return storedDateTime(text, "过期时间", DateAlone::EndOfDay);
}

} // namespace

// The SELECT depends on the database's dialect for its time columns, so it is built once for the
// database given here.
VipRepository::VipRepository(Database& database, LocalClock clock)
    : m_database(database), m_clock(std::move(clock)), m_select(selectCards(database.dialect())) {}

std::vector<VipCard> VipRepository::newestPage() {
    return page(1);
}

std::vector<VipCard> VipRepository::page(long long p) {
    return store_detail::fetchPage<VipCard>(m_database.session(), m_select, bindCard, p);
}

// The highest ids come first, so this gives the cards added last, whatever their expiry; count is
// bound as the limit.
std::vector<VipCard> VipRepository::newest(long long count) {
    return store_detail::fetchRows<VipCard>(m_database.session(), m_select + "ORDER BY id DESC LIMIT :limit",
                                            bindCard, count);
}

// Matches the plate exactly, as it is passed, and gives at most 100 cards, the highest ids first.
std::vector<VipCard> VipRepository::byPlate(const std::string& plate) {
    return store_detail::fetchRows<VipCard>(
        m_database.session(), m_select + "WHERE plate = :plate ORDER BY id DESC LIMIT 100", bindCard, plate);
}

// A plate can have several rows; the one with the highest id is taken, even if an older row
// expires later. The expiry is not checked here, so an expired card is returned too and the caller
// must compare the date.
std::optional<VipCard> VipRepository::monthlyCard(const std::string& plate) {
    auto cards = store_detail::fetchRows<VipCard>(
        m_database.session(), m_select + "WHERE plate = :plate ORDER BY id DESC LIMIT 1", bindCard, plate);
    if (cards.empty()) {
        return std::nullopt;
    }
    return cards.front();
}

// COUNT gives one row even when nothing matches, so an unknown plate yields 0.
long long VipRepository::countByPlate(const std::string& plate) {
    long long count = 0;
    m_database.session() << "SELECT COUNT(*) FROM VIP WHERE plate = :plate", soci::use(plate),
        soci::into(count);
    return count;
}

// The creation time comes from the clock and worker_id starts at 0, whatever the caller has. No
// check for an existing card is made here: a second add for a plate is a separate insert, and
// countByPlate() can tell beforehand.
long long VipRepository::add(const VipCardFields& card) {
    const std::string expiry = storedExpiry(card.expire_time);
    const double amount = storedAmount(card.amount);
    const std::string now = m_clock();
    const long long workerId = 0;
    soci::session& sql = m_database.session();
    return store_detail::insertRow(
        sql, "VIP",
        "INSERT INTO VIP (plate, create_time, expire_time, worker_id, amount, username, phone, "
        "address) VALUES (:plate, :now, :expiry, :worker, :amount, :user, :phone, :address)",
        card.plate, now, expiry, workerId, amount, card.username, card.phone, card.address);
}

// Changes all rows of the plate, so duplicates end up with the same expiry, amount and holder. The
// plate, creation time and worker_id stay as they were; updateRow() is the way to change those.
// The result is the number of rows changed, 0 when the plate has no card.
long long VipRepository::updateByPlate(const VipCardFields& card) {
    const std::string expiry = storedExpiry(card.expire_time);
    const double amount = storedAmount(card.amount);
    return store_detail::execute(m_database.session(),
                                 "UPDATE VIP SET expire_time = :expiry, amount = :amount, username = :user, "
                                 "phone = :phone, address = :address WHERE plate = :plate",
                                 expiry, amount, card.username, card.phone, card.address, card.plate);
}

// Finds the row by its id, so the plate itself can be corrected and other cards of that plate stay
// untouched. All remaining columns are overwritten, so the card passed in must be complete: a
// field left empty empties its column.
bool VipRepository::updateRow(const VipCard& card) {
    const std::string expiry = storedExpiry(card.expire_time);
    // A creation date typed without a time means the start of the day, while an expiry means its
    // end, so a card with the same day in both covers that whole day.
    const std::string created = storedDateTime(card.create_time, "开卡时间", DateAlone::StartOfDay);
    const double amount = storedAmount(card.amount);
    // The count of changed rows becomes the answer: false means that no row has this id, for
    // instance because the card was deleted meanwhile.
    return store_detail::execute(
               m_database.session(),
               "UPDATE VIP SET plate = :plate, expire_time = :expiry, phone = :phone, "
               "username = :user, address = :address, worker_id = :worker, amount = :amount, "
               "create_time = :created WHERE id = :id",
               card.plate, expiry, card.phone, card.username, card.address, card.worker_id, amount, created,
               card.id) > 0;
}

// Removes one card and leaves others of the same plate in place. Deleting an id that is already
// gone is no error and gives false.
bool VipRepository::removeById(long long id) {
    return store_detail::execute(m_database.session(), "DELETE FROM VIP WHERE id = :id", id) > 0;
}

} // namespace corvel
