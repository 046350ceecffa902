#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

//! What a generation run is asked to do beyond the standard run. Left at its defaults, the run
//! writes, saves and records exactly what the standard run does.
struct GenerationOptions {
    //! The procedure name prefix of every builder; CheckPrefix tells whether it can be used.
    std::string prefix = "zk_";
    //! Shell-style patterns (letter case not counting) on "schema.table" when they hold a dot,
    //! else on the table's name (see TableChoice). When any is given, only tables that match one
    //! of them are done.
    std::vector<std::string> tables;
    //! Patterns of the same kind for tables to leave out, also when `tables` chose them.
    std::vector<std::string> excludes;
    //! Roles that each saved procedure is granted EXECUTE to, one statement per role and save;
    //! CheckRole tells whether each can be used.
    std::vector<std::string> grants;
    //! Puts "SET NOCOUNT ON" before the statement of every procedure body.
    bool setNocount = false;
    //! Reads the catalogue and scripts as the run would, but saves and grants nothing; each
    //! outcome is the one the save would have had ("Create" or "Alter").
    bool dryRun = false;
    //! Optimistic concurrency by rowversion: the update and delete procedures of a table with a
    //! rowversion column change the row only while it holds the value the caller read, else raise
    //! an error of severity 16; the update hands back the new value (RowVersionCheck).
    bool rowVersionConcurrency = false;
    //! The insert procedures end by selecting the row as stored, every column in table order.
    bool insertReturnsRow = false;
    //! Compares each procedure the run would write with the one stored (StoredProcedure::
    //! StoresText) and saves and grants nothing; each outcome is kMissing, kSame or kDiffers.
    bool check = false;
    //! Leaves alone every existing procedure whose stored text differs from the one the run
    //! writes (a hand edit, or one written with other options): its outcome is kKept, and it is
    //! neither altered nor granted to.
    bool keepChanged = false;
    //! How many connections a run saves over. Above 1, the catalogue opens that many more
    //! connections to the database once it has read it (Database::OpenSavers), and each table's
    //! saves and grants go out together, in their order, on one of them, while the rows are
    //! committed in table order as a one-connection run commits them. A run that saves nothing
    //! (dryRun, check), or a catalogue without a server to connect to again, saves on its own.
    std::size_t saveConnections = 1;
    //! The most connections a run saves over.
    static constexpr std::size_t kMaximumSaveConnections = 16;

    //! The outcome words of a check and of a procedure kept as it was.
    static constexpr std::string_view kMissing = "missing";
    static constexpr std::string_view kSame = "same";
    static constexpr std::string_view kDiffers = "differs";
    static constexpr std::string_view kKept = "Kept";

    //! The longest prefix that still leaves a one-character table name room within the
    //! server's 128 characters ("_SELECT" and its kin take seven).
    static constexpr std::size_t kMaximumPrefixLength = 120;

    //! Throws platform::Error (kUserError) saying why, when `prefix` cannot begin a procedure
    //! name (the empty prefix can): it is longer than kMaximumPrefixLength characters, not UTF-8,
    //! holds a control character, or begins with "#" (a temporary procedure) or a blank (which the
    //! server would keep but no one could see).
    static void CheckPrefix(std::string_view prefix);

    //! Throws platform::Error (kUserError) saying why, when `role` cannot be granted to in a
    //! script: it holds a control character (platform::FirstControlCharacter), which could end
    //! the line of its GRANT and begin a batch of its own.
    static void CheckRole(std::string_view role);
};

}  // namespace varnel
