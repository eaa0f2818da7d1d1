// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store_commands.h"

#include "platform/secret_protection.h"
#include "store/database.h"
#include "store/database_copy.h"
#include "store/database_location.h"

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>

namespace corvel {

namespace {

// Carries out the store's command-line commands and reports how they ended. runStoreCommand()
// picks the command by the first argument; a copy goes on to copyCommand(), which opens both ends
// through openLocation() and feeds each step of copyDatabase() to a ProgressBar. Results go to
// out, while progress, usage and errors go to err, so out can be redirected alone. The three
// numbers here are the exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUse = 2;

/// Opens what the argument names; a source must hold a database already.
std::unique_ptr<Database> openLocation(const std::string& argument, bool source) {
    // The parser gives either a location or the text of what is wrong with the argument; that text
    // becomes the exception's message.
    auto parsed = parseDatabaseLocation(argument);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        throw StoreError(*problem);
    }
    const DatabaseLocation& location = std::get<DatabaseLocation>(parsed);
    DatabaseTarget target = location.target;
    // For a program folder the target so far is just the folder. databaseTarget() settles which
    // database it stands for, and that may be a PostgreSQL one, so this has to come before the
    // file check below.
    if (location.kind == DatabaseLocation::Kind::ProgramFolder) {
        if (!std::filesystem::is_directory(target.folder)) {
            throw StoreError("\"" + argument +
                             "\" is neither a program folder, a vela.db nor a postgresql:// address");
        }
        target = databaseTarget(target.folder);
    }
    // Only a source in a file is checked: a target may start without its file, and a PostgreSQL
    // location has no file to look for.
    if (source && !target.postgres &&
        !std::filesystem::exists(target.folder / std::string(Database::kFileName))) {
        throw StoreError("there is no " + std::string(Database::kFileName) + " in " + target.folder.string());
    }
    return std::make_unique<Database>(target);
}

// Shows the progress of a copy in one of two styles: a bar redrawn in place on a terminal, or
// plain lines elsewhere. It keeps a reference to the stream, which must outlive it.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool terminal) : m_err(err), m_terminal(terminal) {}

    void show(const CopyProgress& step) {
        if (!m_terminal) {
            // Without a terminal only the first and last steps of a table are written, so a log
            // gets a few lines instead of one for each step.
            if (step.done == step.total || step.done == 0) {
                m_err << step.table << ": " << step.done << " / " << step.total << " rows\n";
            }
            return;
        }
        constexpr int kWidth = 30;
        // An empty table shows a full bar, which also avoids dividing by zero. Multiplying first
        // keeps the integer division useful: 250 of 1000 rows give 7500 / 1000 = 7 marks, where
        // 250 / 1000 would give 0.
        const int filled = step.total == 0 ? kWidth : static_cast<int>(step.done * kWidth / step.total);
        // The carriage return goes back to the line's start, so each step overwrites the one
        // before. Names are padded to 16 columns ("VIP" gets 13 blanks); the cap of 15 leaves at
        // least one blank after a long name and keeps the unsigned subtraction from wrapping.
        m_err << '\r' << step.table << std::string(16 - std::min<std::size_t>(step.table.size(), 15), ' ')
              << '[' << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << step.done << " / "
              << step.total;
        // The last step ends the line, so the finished bar stays visible and the next table starts
        // below it.
        if (step.done == step.total) {
            m_err << '\n';
        }
        // Most steps write no line end, so the text is pushed out explicitly to appear at once.
        m_err.flush();
    }

private:
    std::ostream& m_err;
    bool m_terminal;
};

int copyCommand(const std::string& from, const std::string& to, std::ostream& out, std::ostream& err,
                bool terminal) {
    try {
        auto source = openLocation(from, true);
        auto target = openLocation(to, false);
        // Compared after opening, by description, so two spellings of one place are caught when
        // they resolve to the same description. This stops the copy before any rows are read or
        // written.
        if (source->description() == target->description()) {
            err << "corvel-tools: FROM and TO are the same database (" << source->description() << ")\n";
            return kWrongUse;
        }
        err << "Copying " << source->description() << " to " << target->description() << "\n";
        ProgressBar bar(err, terminal);
        const CopyReport report =
            copyDatabase(*source, *target, [&](const CopyProgress& step) { bar.show(step); });
        // The counts of all tables are printed before the verdict, so a mismatch can be traced to
        // its table.
        for (const auto& table : report.tables) {
            out << table.name << ": " << table.source << " rows in the source, " << table.target
                << " in the target" << (table.source == table.target ? "" : "  <-- MISMATCH") << "\n";
        }
        if (report.timesNotDates > 0) {
            out << report.timesNotDates << " time values of the source were not dates and were left empty\n";
        }
        // A copy that ran to its end still counts as failed when the numbers differ, so a script
        // sees status 1 and not 0.
        if (!report.countsMatch()) {
            err << "corvel-tools: the row counts differ after the copy (see above); do not use the target "
                   "before the difference is understood\n";
            return kFailed;
        }
        out << "Copied; the row counts match.\n";
        return kDone;
    } catch (const std::exception& error) {
        // The leading line break moves the message off a progress bar that may have been left half
        // drawn. Failures to open either end arrive here too.
        err << "\ncorvel-tools: the copy failed, nothing was written to the target: " << error.what() << "\n";
        return kFailed;
    }
}

} // namespace

std::optional<int> runStoreCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                                   std::ostream& err, bool errIsTerminal, const SecretProtector& protector) {
    if (args.empty()) {
        return std::nullopt;
    }
    if (args[0] == "--copy-database") {
        // The count includes the command itself, so exactly two locations must follow it.
        if (args.size() != 3) {
            err << "usage: corvel-tools --copy-database FROM TO\n"
                   "  FROM, TO: a program folder (the database its settings.ini names, else its vela.db),\n"
                   "            a path to a vela.db, or postgresql://user@host:port/database[?schema=name]\n"
                   "            (the password from PGPASSWORD or ~/.pgpass)\n";
            return kWrongUse;
        }
        return copyCommand(args[1], args[2], out, err, errIsTerminal);
    }
    if (args[0] == "--protect-password") {
        std::string password;
        std::getline(in, password);
        // Input with Windows line ends leaves a carriage return after getline; left in place it
        // would become part of the password. One is removed, and other characters, blanks
        // included, are kept.
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        // Empty input, a failed read and a blank first line all end here as wrong use, and nothing
        // is written to out.
        if (password.empty()) {
            err << "corvel-tools: give the password on the first line of the input\n";
            return kWrongUse;
        }
        try {
            out << protector.protect(password) << "\n";
        } catch (const std::exception& error) {
            err << "corvel-tools: " << error.what() << "\n";
            return kFailed;
        }
        return kDone;
    }
    // An unknown first argument is not an error here: the empty result tells the caller that the
    // arguments are not a store command.
    return std::nullopt;
}

} // namespace corvel
