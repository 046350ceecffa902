// varnel-cli: the generator's command-line twin. Offline, it runs over a schema snapshot file
// instead of a server, and can save the changed snapshot back.

#include "cli/varnel/VarnelCli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/common/CommandLineParse.h"
#include "cli/common/ConnectionSecurityOptions.h"
#include "cli/common/ProseHelp.h"
#include "cli/common/StatementLogging.h"
#include "cli/varnel/CliWindowServices.h"
#include "cli/varnel/LiveMode.h"
#include "cli/varnel/ResultsPrinter.h"
#include "cli/varnel/RunSummary.h"
#include "cli/varnel/ScriptStream.h"
#include "cli/varnel/StopSignals.h"
#include "generator/GenerateScripts.h"
#include "generator/GenerationOptions.h"
#include "generator/ResultsTable.h"
#include "generator/ScriptFile.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/ExitStatus.h"
#include "platform/HeapPages.h"
#include "platform/SqlcmdVariables.h"
#include "platform/Version.h"

namespace varnel::cli {

using namespace varnel::snapshot;
using platform::AtomicFile;
namespace {

namespace exit_status = platform::exit_status;
// A run stopped by a signal exits with exit_status::OfSignal: 130 for Ctrl-C.

struct Options {
    std::string schema;
    std::string database;
    std::string format = "text";
    std::string script;
    std::string saveSchema;
    LiveModeOptions live;
    std::string dumpSchema;
    GenerationOptions generation;
    //! Empty for the script as the run's Script fields hold it, with no header.
    std::string scriptForm;
    //! Only errors and the results: no progress, no notes of waiting, no closing summary.
    bool quiet = false;
    //! Each statement on standard error as it is sent, with its time.
    bool verbose = false;
};

// How the run ended, for the closing JSON object of a run that failed.
struct Ending {
    //! The first message on standard error, without the program's prefix.
    std::string error;
    //! What was done, once the run reached its tables.
    std::optional<RunSummary> summary;
};

Ending& TheEnding() {
    static Ending ending;
    return ending;
}

// Where the run's catalogue comes from and what can be done with it afterwards.
struct Catalogue {
    GenerateScripts::CatalogueFactory factory;
    //! The server text that Execute connects to.
    std::string server;
    //! Writes the catalogue as a snapshot file; empty when the catalogue cannot be saved.
    std::function<void(const std::string& path)> saveSchema;
};

// The one place that decides which catalogue a run uses. Throws platform::Error when the
// catalogue cannot be made (an unreadable or refused snapshot file).
Catalogue ChooseCatalogue(const Options& options) {
    if (!options.live.server.empty()) {
        Catalogue live;
        live.factory = LiveCatalogueFactory(options.live);
        live.server = options.live.server;
        return live;  // a live server is changed in place; there is no snapshot to save
    }
    // An offline run holds up to four times its snapshot's size, in many small blocks, and
    // exits when done: one fault per 2 MiB of it, not per 4 KiB, is a fifth of its time.
    std::error_code unknown;
    const auto size = std::filesystem::file_size(options.schema, unknown);
    if (!unknown && size > 0) {
        platform::PreferLargeHeapPages(static_cast<std::size_t>(size) * 5);
    }
    auto databases = SnapshotDatabases::Read(options.schema);
    if (options.saveSchema.empty()) {
        // A catalogue that is never saved has no use for the texts it is sent; without them, a
        // text lives only until the script file has it.
        databases->KeepSavedTexts(false);
    }
    Catalogue catalogue;
    catalogue.factory = SnapshotServer::Factory(databases);
    catalogue.server = "(offline)";
    catalogue.saveSchema = [databases](const std::string& path) {
        SnapshotFile::Write(*databases, path);
    };
    return catalogue;
}

void Complain(const std::string& text) {
    if (TheEnding().error.empty()) {
        TheEnding().error = text;
    }
    std::fprintf(stderr, "varnel-cli: %s\n", text.c_str());
}

// The file that `path` names once its links are followed ("-" is standard output's); false when
// there is none yet, or it cannot be looked at.
bool Identify(const std::string& path, struct stat& file) {
    return path == AtomicFile::kStandardOutput ? ::fstat(STDOUT_FILENO, &file) == 0
                                               : ::stat(path.c_str(), &file) == 0;
}

// True when `a` and `b` name one file, through links and different spellings alike. A character
// device is no file to overwrite: two outputs may both go to /dev/null.
bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    struct stat left {};
    struct stat right {};
    if (Identify(a, left) && Identify(b, right)) {
        return left.st_dev == right.st_dev && left.st_ino == right.st_ino && !S_ISCHR(left.st_mode);
    }
    if (a == AtomicFile::kStandardOutput || b == AtomicFile::kStandardOutput) {
        return false;
    }
    // Files not made yet are one when their names are, once the links are followed. A path that
    // cannot be followed (a loop of links) is reported by the check or the read that uses it.
    try {
        std::error_code error;
        const fs::path leftName = fs::weakly_canonical(AtomicFile::ResolvedPath(a), error);
        const fs::path rightName = fs::weakly_canonical(AtomicFile::ResolvedPath(b), error);
        return !error && leftName == rightName;
    } catch (const platform::Error&) {
        return false;
    }
}

// The output files are checked before anything is read or sent, so that a live run never saves
// procedures and then fails to write its script. Returns false (after saying why) when one is
// refused.
bool CheckOutputs(const Options& options) {
    struct Output {
        const char* option;
        const std::string& path;
    };
    const Output outputs[] = {{"--script", options.script},
                              {"--save-schema", options.saveSchema},
                              {"--dump-schema", options.dumpSchema}};
    for (const Output& output : outputs) {
        if (output.path.empty()) {
            continue;
        }
        // Only --save-schema writes a snapshot back where it was read; anything else there would
        // destroy the input.
        if (!options.schema.empty() && std::string_view(output.option) != "--save-schema" &&
            SameFile(output.path, options.schema)) {
            Complain(std::string(output.option) + " " + output.path +
                     " is the --schema file; it would be overwritten");
            return false;
        }
        for (const Output& other : outputs) {
            if (&other < &output && !other.path.empty() && SameFile(other.path, output.path)) {
                Complain(std::string(output.option) + " and " + other.option +
                         " name the same file " + output.path);
                return false;
            }
        }
        try {
            AtomicFile::CheckWritable(output.path);
        } catch (const platform::Error& error) {
            Complain(error.Description());
            return false;
        }
    }
    return true;
}

// An offline run and its catalogue hold hundreds of thousands of small blocks (every table's
// columns, every procedure's text and names), and freeing them one at a time took longer than
// writing the script. The process ends soon after, so they are handed here instead and the system
// takes the memory back whole. They stay reachable, so a leak checker does not count them.
void KeepUntilExit(std::shared_ptr<const void> object) {
    static auto* const kept = new std::vector<std::shared_ptr<const void>>();
    kept->push_back(std::move(object));
}

bool AnySaveFailed(const ResultsTable& results, const GenerateScripts& run) {
    // A refused grant is named among the row's failures while its save's outcome stands.
    for (const auto& failures : run.FailedSaves()) {
        if (!failures.empty()) {
            return true;
        }
    }
    for (std::size_t row = 0; row < results.RowCount(); ++row) {
        for (const char* field : {"Select", "Insert", "Update", "Delete"}) {
            const auto& value = results.RowAt(row)[ResultsTable::FieldIndex(field)];
            if (value && *value == "Failed") {
                return true;
            }
        }
    }
    return false;
}

// True when a --check run found a procedure that is missing or differs.
bool AnyCheckDiffers(const ResultsTable& results) {
    for (std::size_t row = 0; row < results.RowCount(); ++row) {
        for (const char* field : {"Select", "Insert", "Update", "Delete"}) {
            const auto& value = results.RowAt(row)[ResultsTable::FieldIndex(field)];
            if (value &&
                (*value == GenerationOptions::kMissing || *value == GenerationOptions::kDiffers)) {
                return true;
            }
        }
    }
    return false;
}

// Runs the steps after the run that write files; false when one of them failed.
bool WriteOutputs(const Options& options, ScriptStream* script, const Catalogue& catalogue) {
    bool written = true;
    if (script != nullptr) {
        try {
            script->Finish();
        } catch (const platform::Error& error) {
            Complain(error.Description());
            written = false;
        }
    }
    if (!options.saveSchema.empty()) {
        try {
            catalogue.saveSchema(options.saveSchema);
        } catch (const platform::Error& error) {
            Complain(error.Description());
            written = false;
        }
    }
    return written;
}

// The status of a run that ended through its error path, by what ended it.
int EndingStatus(const GenerateScripts& run) {
    return exit_status::OfEndingError(
        run.EndingError().value_or(platform::errors::kUnspecifiedFailure), run.Connected());
}

// --dump-schema: the live database written as a snapshot file, and nothing else.
int DumpSchema(const Options& options, const Catalogue& catalogue) {
    bool connected = false;
    try {
        DumpLiveSchema(catalogue.factory, catalogue.server, options.database, options.dumpSchema,
                       &connected);
        return exit_status::kSuccess;
    } catch (const platform::Error& error) {
        Complain(platform::errors::FormatError(error));
        return exit_status::OfEndingError(error.Number(), connected);
    }
}

// Where the rows and the closing JSON object go: an output written to standard output keeps it
// to itself, and the rows then go where the messages go, as tar's listing does.
std::FILE* RowStream(const Options& options) {
    const bool outputOnStandardOutput = AtomicFile::IsStandardOutput(options.script) ||
                                        AtomicFile::IsStandardOutput(options.saveSchema);
    return outputOnStandardOutput ? stderr : stdout;
}

// The status of a run once it has ended, by how it ended: its error path, an output that could
// not be written, a stop, a failed save or grant, or --check's differences.
int StatusOf(const Options& options, const GenerateScripts& run, bool messageShown, bool written,
             int stop, bool completed) {
    if (messageShown) {
        return EndingStatus(run);
    }
    if (!written) {
        return exit_status::kUsage;
    }
    if (stop != 0) {
        return exit_status::OfSignal(stop);
    }
    if (!completed) {
        return exit_status::kFailed;
    }
    if (AnySaveFailed(*run.Results(), run)) {
        TheEnding().error = "a save or a grant failed";
        return exit_status::kFailed;
    }
    return options.generation.check && AnyCheckDiffers(*run.Results()) ? exit_status::kDrift
                                                                       : exit_status::kSuccess;
}

// After Execute: the outputs written, the stop and the closing summary told; returns the status.
int FinishRun(const Options& options, const GenerateScripts& run, const CliWindowServices& services,
              ScriptStream* script, const Catalogue& catalogue, bool completed) {
    if (services.MessageShown() && TheEnding().error.empty()) {
        // The message box's text, without the prefix that ShowMessage gave it.
        TheEnding().error = services.Message();
    }
    // What the run did is written even when it ended early: the procedures it saved exist. A run
    // that ended before its first table did nothing, and leaves the old files as they were.
    const bool reachedTables = completed || run.Results()->RowCount() > 0;
    const bool written = !reachedTables || WriteOutputs(options, script, catalogue);
    const int stop = StopSignals::Arrived();
    if (stop != 0) {
        Complain(std::string("stopped by ") + StopSignals::Name(stop) + ": " +
                 CliWindowServices::ProgressText(run.Results()->RowCount(), run.UserTableCount()));
    }
    if (reachedTables) {
        TheEnding().summary =
            RunSummary::Of(*run.Results(), run.FailedSaves(), options.generation.grants.size(),
                           options.generation.dryRun);
        if (!options.quiet) {
            std::fprintf(stderr, "varnel-cli: %s\n", TheEnding().summary->Text().c_str());
        }
    }
    return StatusOf(options, run, services.MessageShown(), written, stop, completed);
}

// The generation run over `catalogue`, its rows printed as they are committed.
int Generate(const Options& options, Catalogue catalogue) {
    CliWindowServices services(stderr, !options.quiet && ::isatty(STDERR_FILENO) == 1);
    const auto run = GenerateScripts::Create(catalogue.factory, services, options.generation);
    // Each row is printed as it is committed, and the run keeps the whole scripts for the file,
    // so the table need not hold them a third time.
    run->Results()->ReleaseOnCommit("Script");
    // The script is written while the run goes on, so that it is on disk soon after the run ends.
    // It is opened before a stop is awaited, so that Ctrl-C still ends a wait for a FIFO's reader.
    std::unique_ptr<ScriptStream> script;
    if (!options.script.empty()) {
        try {
            script = std::make_unique<ScriptStream>(*run,
                                                    options.scriptForm.empty()
                                                        ? ScriptFile::Form::Plain
                                                        : ScriptFile::FormNamed(options.scriptForm),
                                                    options.script);
        } catch (const platform::Error& error) {
            Complain(error.Description());
            return exit_status::kUsage;
        }
    }
    services.Attach(run);
    bool completed = false;
    {
        ResultsPrinter printer(*run->Results(),
                               options.format == "json" ? ResultsPrinter::Style::JsonLines
                                                        : ResultsPrinter::Style::Text,
                               RowStream(options), services, &run->FailedSaves());
        completed = run->Execute(catalogue.server, options.database);
        services.ClearProgress();
    }
    const int status = FinishRun(options, *run, services, script.get(), catalogue, completed);
    if (options.live.server.empty()) {
        // A live run's connection is closed as usual; only memory is left behind.
        KeepUntilExit(run);
        KeepUntilExit(std::make_shared<Catalogue>(std::move(catalogue)));
    }
    return status;
}

int Run(const Options& options) {
    if (!CheckOutputs(options)) {
        return exit_status::kUsage;
    }
    std::optional<Catalogue> catalogue;
    try {
        catalogue = ChooseCatalogue(options);
    } catch (const platform::Error& error) {
        Complain(error.Description());
        return exit_status::kUsage;
    }
    if (!options.saveSchema.empty() && !catalogue->saveSchema) {
        Complain("--save-schema needs a catalogue that can be saved");
        return exit_status::kUsage;
    }
    if (!options.dumpSchema.empty()) {
        return DumpSchema(options, *catalogue);
    }
    return Generate(options, std::move(*catalogue));
}

// With --format json, a run that fails still says so to a script that reads only the JSON: one
// object after the rows (where the rows go), with the error, the exit status and what was done.
void WriteEnding(const Options& options, int status) {
    if (options.format != "json" || status == exit_status::kSuccess) {
        return;
    }
    const bool stopped = StopSignals::Arrived() != 0;
    nlohmann::ordered_json ending = {{"status", stopped ? "stopped" : "failure"},
                                     {"exitStatus", status},
                                     {"error", TheEnding().error}};
    ending["summary"] = TheEnding().summary ? TheEnding().summary->Json() : RunSummary().Json();
    std::FILE* out = RowStream(options);
    std::fprintf(
        out, "%s\n",
        ending.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    std::fflush(out);
}

constexpr const char* kDescription =
    "Writes the select, delete, update and insert stored procedures of every user table of a "
    "database, and creates them, or alters those that exist.\n"
    "Offline, the database comes from a schema snapshot file (format varnel-schema/1); the "
    "procedures are created in memory and can be saved back with --save-schema, so that a "
    "second run over the saved file alters them.\n\n"
    "Live, --server connects to SQL Server under your own identity (Kerberos), or with "
    "--user as a SQL Server login whose password comes from VARNEL_PASSWORD or a prompt; "
    "--dump-schema saves the live database as a snapshot file instead of running. A live "
    "run holds the database's procedure lock from before it reads the catalogue until it "
    "ends, so that runs on one database take turns; one that waits says so on standard "
    "error (a dry run takes no lock).\n\n"
    "Output: one line per table on standard output, with the outcome of each procedure "
    "(Create, Alter, Kept or Failed; with --check missing, same or differs; - when the table "
    "gets none of that kind) and the errors of "
    "failed saves below it, each naming its procedure. Errors go to standard error, and so "
    "does a closing summary (12 tables, 48 procedures: 40 created, 8 altered, 0 failed; 3 "
    "grants) unless --quiet. With --format json a run that fails ends with one more object: "
    "status, exitStatus, error and summary.\n\n"
    "Environment: an option left out is taken from sqlcmd's variables: --server from "
    "SQLCMDSERVER (unless --schema is given), --user from SQLCMDUSER (live runs only), "
    "--database from SQLCMDDBNAME. The password is VARNEL_PASSWORD, else SQLCMDPASSWORD, "
    "else asked for on the terminal; it is never taken from the command line. An option "
    "typed always wins.\n\n"
    "Exit status: 0 when every table was done and every save and grant succeeded (--check: "
    "every procedure the same); 1 when a "
    "save or a grant failed, or a failure on the server ended the run (the connection to it "
    "lost included); 2 when the command line is wrong, there is no password, a file cannot "
    "be used, the database is unknown, a --grant role is not in it or a --table pattern "
    "matches none of its tables; "
    "3 when --check found a procedure missing or different; "
    "4 when the server could not be reached or refused the login; 5 when another run held "
    "the database's lock past --lock-timeout; 130 when stopped by Ctrl-C (after the table in "
    "hand; 143 for SIGTERM, 129 for SIGHUP).";

// What can be typed for a derived option: the strings that become its flags once read.
struct TypedModes {
    std::string concurrency;
    std::string insertReturns;
};

// Where the catalogue comes from and how a live server is reached; returns --database, whose
// absence only the caller can tell.
CLI::Option* AddSourceOptions(CLI::App& app, Options& options) {
    auto* schema =
        app.add_option("--schema", options.schema,
                       "Schema snapshot file to read the database from (not with --server)")
            ->type_name("FILE");
    // Live mode: a server instead of a snapshot file.
    auto* server = app.add_option("-S,--server", options.live.server,
                                  "SQL Server to connect to: host, host\\instance, host,port, or "
                                  "an ODBC data source name (not with --schema); without either, "
                                  "SQLCMDSERVER")
                       ->type_name("SERVER")
                       ->excludes(schema);
    app.add_option("-U,--user", options.live.user,
                   "SQL Server login, else SQLCMDUSER; its password from VARNEL_PASSWORD, else "
                   "SQLCMDPASSWORD, else a prompt; without a login, your own identity (Kerberos). "
                   "With --server only")
        ->type_name("LOGIN")
        ->needs(server);
    commandline::AddConnectionSecurityOptions(app, options.live.security, server);
    app.add_option("--lock-timeout", options.live.lockTimeout,
                   "How long to wait, in seconds (0 to 86400), for another run on the database "
                   "to finish before this one fails (0: do not wait; with --server)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str()
        ->needs(server);
    app.add_option("--jobs", options.generation.saveConnections,
                   "Save over N connections (1 to 16) to the database, opened once its catalogue "
                   "is read: each table's procedures and grants go out together on one of them, "
                   "and the results, output and script keep the table order of a one-connection "
                   "run. A run that saves nothing (--dry-run, --check) uses one. With --server "
                   "only")
        ->type_name("N")
        ->check(CLI::Range(std::size_t{1}, GenerationOptions::kMaximumSaveConnections))
        ->capture_default_str()
        ->needs(server);
    app.add_option("--dump-schema", options.dumpSchema,
                   "Only write the live database as a schema snapshot to OUT; nothing is created "
                   "or altered (with --server)")
        ->type_name("OUT")
        ->needs(server);
    CLI::Option* databaseOption =
        app.add_option("-d,--database", options.database,
                       "Database to generate for (matched regardless of letter case); required, "
                       "else SQLCMDDBNAME")
            ->type_name("NAME");
    return databaseOption;
}

// What the run writes: the rows' form and the script.
void AddOutputOptions(CLI::App& app, Options& options) {
    app.add_option("--format", options.format,
                   "Output: text (one line per table), or json (JSON Lines: one object per table "
                   "with the fields TableName, Select, Insert, Update, Delete, Script and Error; "
                   "null for fields nothing wrote)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    auto* script = app.add_option("--script", options.script,
                                  "Also write every table's complete script (each procedure "
                                  "followed by GO), in order, to OUT (- for standard output, "
                                  "the rows then going to standard error)")
                       ->type_name("OUT");
    app.add_option("--script-form", options.scriptForm,
                   "With --script, what its file holds: create (the procedures as created), "
                   "create-or-alter (a file to run again and again: CREATE OR ALTER on SQL "
                   "Server 2016 SP1 and later; on older servers and Babelfish an empty "
                   "procedure is created where there is none, then altered; offline as the "
                   "snapshot's createOrAlter says, CREATE OR ALTER when it says nothing), or "
                   "drop-create (each dropped if it exists, then created). Each form begins with "
                   "SET ANSI_NULLS ON, SET QUOTED_IDENTIFIER ON and USE [database], so that "
                   "sqlcmd runs it as it stands; without --script-form the file holds the "
                   "procedures alone")
        ->type_name("FORM")
        ->check(CLI::IsMember({"create", "create-or-alter", "drop-create"}))
        ->needs(script);
}

// Which tables, and the names and grants of their procedures.
void AddSelectionOptions(CLI::App& app, Options& options) {
    app.add_option("--table", options.generation.tables,
                   "Only the tables that match PATTERN, a shell pattern (* ? [...], letter case "
                   "not counting) on schema.table when it holds a dot, else on the table name "
                   "in any schema; repeatable; a pattern that matches no table ends the run "
                   "before its first table")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_option("--exclude", options.generation.excludes,
                   "Leave out the tables that match PATTERN (as for --table); repeatable, and "
                   "stronger than --table")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_option("--prefix", options.generation.prefix,
                   "Procedure name prefix (may be empty): at most 120 characters, no "
                   "control character, not beginning with # or a blank, else a usage error")
        ->type_name("TEXT")
        ->capture_default_str();
    app.add_option("--grant", options.generation.grants,
                   "After each save, GRANT EXECUTE ON the procedure TO ROLE; a refused grant "
                   "adds its error to the row and leaves the save's outcome; repeatable; a role "
                   "that the database has no role or user of ends the run before its first save; "
                   "a role holding a control character is a usage error")
        ->type_name("ROLE")
        ->allow_extra_args(false);
}

// How the run speaks and what it does to the procedures, in the order --help shows them.
void AddRunOptions(CLI::App& app, Options& options, TypedModes& modes) {
    commandline::AddQuietAndVerboseOptions(
        app, options.quiet, options.verbose,
        "Write only errors and the results: no progress line, no note of a wait for the lock and "
        "no closing summary (not with --verbose)");
    app.add_flag("--set-nocount", options.generation.setNocount,
                 "Begin every procedure body with SET NOCOUNT ON");
    app.add_flag("--dry-run", options.generation.dryRun,
                 "Read the catalogue and write the results and script as a run would, but "
                 "create, alter and grant nothing, live or offline; outcomes read Create or "
                 "Alter as the saves would have been");
    app.add_option("--concurrency", modes.concurrency,
                   "rowversion: the update and delete procedures of a table with a rowversion "
                   "column take the value the caller read as @ORIGINAL_<column>, change nothing "
                   "when the row no longer holds it (changed or deleted since it was read) and "
                   "raise an error of severity 16 instead; the update hands the row's new value "
                   "back in the OUTPUT parameter @<column>. Other tables get the usual procedures")
        ->type_name("MODE")
        ->check(CLI::IsMember({"rowversion"}));
    app.add_option("--insert-returns", modes.insertReturns,
                   "row: the insert procedures end by returning the row as stored, one result "
                   "set of every column in table order (identity, defaults, computed and "
                   "rowversion values); without it, only the identity comes back, in its "
                   "parameter")
        ->type_name("WHAT")
        ->check(CLI::IsMember({"row"}));
    app.add_flag("--check", options.generation.check,
                 "Change nothing: compare each procedure the run would write with the one on "
                 "the server (or in the snapshot), as the server stores its text, the CREATE or "
                 "ALTER keyword and trailing white space aside; outcomes read missing, same or "
                 "differs, and the exit status is 3 when one is missing or differs. Other "
                 "options change the text too, so a procedure written with other options "
                 "differs");
    app.add_flag("--keep-changed", options.generation.keepChanged,
                 "Leave alone every existing procedure whose text differs from what the run "
                 "would write (a hand edit, or one written with other options): it is neither "
                 "altered nor granted to, and its outcome reads Kept. Missing procedures are "
                 "created and the same ones altered, as usual");
    app.add_option("--save-schema", options.saveSchema,
                   "After the run, write the snapshot with the created and altered procedures "
                   "to OUT (may be the --schema file itself)")
        ->type_name("OUT");
}

// Reads the command line into `options`: what was typed, then sqlcmd's variables for what was
// left out. --help and --version are answered on standard output. A command line that cannot be
// run is Refused with its reason in `refusal`; `options.format` is then what was typed, so that
// the refusal can be told in JSON.
commandline::ParseEnd ParseOptions(int argc, const char* const* argv, Options& options,
                                   std::string& refusal) {
    CLI::App app{kDescription, "varnel-cli"};
    app.allow_extras();
    commandline::UseProseHelp(app);
    app.set_version_flag("--version", std::string("varnel-cli ") + platform::kVersion,
                         "Print the version and exit");
    CLI::Option* databaseOption = AddSourceOptions(app, options);
    AddOutputOptions(app, options);
    AddSelectionOptions(app, options);
    TypedModes modes;
    AddRunOptions(app, options, modes);
    // sqlcmd's variables stand for the options that are left out, as if typed: the server only
    // when neither --server nor --schema is given, the login only for a live run.
    platform::sqlcmd::Arguments arguments(argc, argv);
    if (!arguments.Given({"--schema"})) {
        arguments.Fill(platform::sqlcmd::kServer, "--server", {"--server", "-S"});
    }
    if (arguments.Given({"--server", "-S"})) {
        arguments.Fill(platform::sqlcmd::kUser, "--user", {"--user", "-U"});
    }
    arguments.Fill(platform::sqlcmd::kDatabase, "--database", {"--database", "-d"});
    const commandline::ParseEnd end = commandline::ParseCommandLine(
        app, arguments.Count(), arguments.Values(), std::cout, refusal);
    if (end != commandline::ParseEnd::Parsed) {
        // The format may not have been read when the parser gave up; what was typed decides.
        if (end == commandline::ParseEnd::Refused && arguments.Value("--format") == "json") {
            options.format = "json";
        }
        return end;
    }
    const auto refuse = [&refusal](const std::string& reason) {
        refusal = reason;
        return commandline::ParseEnd::Refused;
    };
    if (options.schema.empty() && options.live.server.empty()) {
        return refuse("--schema or --server is required");
    }
    // Only a missing option is a usage error: an empty name is a database the server does not
    // have, and takes that path like any unknown name.
    if (databaseOption->count() == 0) {
        return refuse("--database is required");
    }
    options.generation.rowVersionConcurrency = modes.concurrency == "rowversion";
    options.generation.insertReturnsRow = modes.insertReturns == "row";
    // A run that saves nothing takes turns with no other.
    options.live.lock =
        !options.generation.dryRun && !options.generation.check && options.dumpSchema.empty();
    options.live.quiet = options.quiet;
    // A prefix that cannot begin a procedure name, or a role that cannot stand in a script, is
    // refused before anything is read.
    try {
        GenerationOptions::CheckPrefix(options.generation.prefix);
        for (const std::string& role : options.generation.grants) {
            GenerationOptions::CheckRole(role);
        }
    } catch (const platform::Error& error) {
        return refuse(error.Description());
    }
    return commandline::ParseEnd::Parsed;
}

// Reads the command line into `options` and runs; returns the exit status.
int ParseAndRun(int argc, const char* const* argv, Options& options) {
    std::string refusal;
    switch (ParseOptions(argc, argv, options, refusal)) {
        case commandline::ParseEnd::Answered:
            return exit_status::kSuccess;
        case commandline::ParseEnd::Refused:
            TheEnding().error = refusal;
            commandline::WriteRefusal(std::cerr, "varnel-cli: ", refusal);
            return exit_status::kUsage;
        case commandline::ParseEnd::Parsed:
            break;
    }
    const commandline::StatementLogging logging(options.verbose, "varnel-cli: ", std::cerr);
    if (!options.live.server.empty()) {
        commandline::WarnOfUncheckedCertificate(options.live.security, "varnel-cli", std::cerr);
    }
    return Run(options);
}

}  // namespace

int RunVarnelCli(int argc, const char* const* argv) {
    // Before any output file is made, so that no signal leaves a temporary one behind.
    StopSignals::Install();
    Options options;
    const int status = ParseAndRun(argc, argv, options);
    WriteEnding(options, status);
    return status;
}

}  // namespace varnel::cli
