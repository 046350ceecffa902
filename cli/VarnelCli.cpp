// varnel-cli: the generator's command-line twin. Offline, it runs over a schema snapshot file
// instead of a server, and can save the changed snapshot back.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/CliWindowServices.h"
#include "cli/LiveMode.h"
#include "cli/ResultsPrinter.h"
#include "cli/ScriptStream.h"
#include "cli/StopSignals.h"
#include "generator/GenerateScripts.h"
#include "generator/GenerationOptions.h"
#include "generator/ResultsTable.h"
#include "generator/ScriptFile.h"
#include "generator/snapshot/AtomicFile.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/HeapPages.h"
#include "platform/Version.h"

namespace varnel::cli {

using namespace varnel::snapshot;
namespace {

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kSaveFailed = 1;
constexpr int kFailed = 2;
// A run stopped by a signal exits with StopSignals::ExitStatus: 130 for Ctrl-C.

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
};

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

int Run(const Options& options) {
    if (!CheckOutputs(options)) {
        return kFailed;
    }
    std::optional<Catalogue> catalogue;
    try {
        catalogue = ChooseCatalogue(options);
    } catch (const platform::Error& error) {
        Complain(error.Description());
        return kFailed;
    }
    if (!options.saveSchema.empty() && !catalogue->saveSchema) {
        Complain("--save-schema needs a catalogue that can be saved");
        return kFailed;
    }
    if (!options.dumpSchema.empty()) {
        try {
            DumpLiveSchema(catalogue->factory, catalogue->server, options.database,
                           options.dumpSchema);
            return kSuccess;
        } catch (const platform::Error& error) {
            Complain(platform::errors::FormatError(error));
            return kFailed;
        }
    }

    CliWindowServices services(stderr, ::isatty(STDERR_FILENO) == 1);
    const auto run = GenerateScripts::Create(catalogue->factory, services, options.generation);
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
            return kFailed;
        }
    }
    services.Attach(run);
    bool completed = false;
    {
        // An output written to standard output keeps it to itself; the rows then go where the
        // messages go, as tar's listing does.
        const bool outputOnStandardOutput = AtomicFile::IsStandardOutput(options.script) ||
                                            AtomicFile::IsStandardOutput(options.saveSchema);
        ResultsPrinter printer(*run->Results(),
                               options.format == "json" ? ResultsPrinter::Style::JsonLines
                                                        : ResultsPrinter::Style::Text,
                               outputOnStandardOutput ? stderr : stdout, services,
                               &run->FailedSaves());
        completed = run->Execute(catalogue->server, options.database);
        services.ClearProgress();
    }
    // What the run did is written even when it ended early: the procedures it saved exist. A run
    // that ended before its first table did nothing, and leaves the old files as they were.
    const bool reachedTables = completed || run->Results()->RowCount() > 0;
    const bool written = !reachedTables || WriteOutputs(options, script.get(), *catalogue);
    const int stop = StopSignals::Arrived();
    if (stop != 0) {
        Complain(
            std::string("stopped by ") + StopSignals::Name(stop) + ": " +
            CliWindowServices::ProgressText(run->Results()->RowCount(), run->UserTableCount()));
    }
    if (options.live.server.empty()) {
        // A live run's connection is closed as usual; only memory is left behind.
        KeepUntilExit(run);
        KeepUntilExit(std::make_shared<Catalogue>(std::move(*catalogue)));
    }

    if (!written) {
        return kFailed;
    }
    // A server that went away ended the run where it stood: what it did stands and is
    // reported, and what it did not do failed, as a refused save does.
    if (run->FailureNumber() == platform::errors::kConnectionLost) {
        return kSaveFailed;
    }
    if (services.MessageShown()) {
        return kFailed;
    }
    if (stop != 0) {
        return StopSignals::ExitStatus(stop);
    }
    if (!completed) {
        return kFailed;
    }
    return AnySaveFailed(*run->Results(), *run) ? kSaveFailed : kSuccess;
}

}  // namespace
}  // namespace varnel::cli

int main(int argc, char** argv) {
    // Before any output file is made, so that no signal leaves a temporary one behind.
    varnel::cli::StopSignals::Install();
    varnel::cli::Options options;
    CLI::App app{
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
        "(Create, Alter or Failed; - when the table gets none of that kind) and the errors of "
        "failed saves below it, each naming its procedure. Errors go to standard error.\n\n"
        "Exit status: 0 when every table was done and every save and grant succeeded; 1 when a "
        "save or a grant failed, or the connection to the server was lost during the run; 2 "
        "when the run ended with an error (a --grant role or a --table pattern that the "
        "database does not have included), or an argument or file is wrong; 130 when "
        "stopped by Ctrl-C (after the table in hand; 143 for SIGTERM, 129 for SIGHUP).",
        "varnel-cli"};
    app.allow_extras();
    app.set_version_flag("--version", std::string("varnel-cli ") + platform::kVersion,
                         "Print the version and exit");
    auto* schema =
        app.add_option("--schema", options.schema, "Schema snapshot file to read the database from")
            ->type_name("FILE");
    // Live mode: a server instead of a snapshot file.
    auto* server = app.add_option("--server", options.live.server,
                                  "SQL Server to connect to: host, host\\instance, host,port, or "
                                  "an ODBC data source name")
                       ->type_name("SERVER")
                       ->excludes(schema);
    app.add_option("--user", options.live.user,
                   "SQL Server login (password from VARNEL_PASSWORD or a prompt); without it, "
                   "your own identity (Kerberos)")
        ->type_name("LOGIN")
        ->needs(server);
    app.add_flag("--encrypt", options.live.encrypt, "Encrypt the connection")->needs(server);
    app.add_flag("--trust-server-certificate", options.live.trustServerCertificate,
                 "Accept the server's certificate without validating it")
        ->needs(server);
    app.add_option("--lock-timeout", options.live.lockTimeout,
                   "How long to wait, in seconds, for another run on the database to finish "
                   "before this one fails (0: do not wait)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str()
        ->needs(server);
    app.add_option("--dump-schema", options.dumpSchema,
                   "Only write the live database as a schema snapshot to OUT; nothing is created "
                   "or altered")
        ->type_name("OUT")
        ->needs(server);
    CLI::Option* databaseOption =
        app.add_option("--database", options.database,
                       "Database to generate for (matched regardless of letter case); required")
            ->type_name("NAME");
    app.add_option("--format", options.format,
                   "Output: text (one line per table), or json (JSON Lines: one object per table "
                   "with the fields TableName, Select, Insert, Update, Delete, Script and Error; "
                   "null for fields nothing wrote)")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    auto* script = app.add_option("--script", options.script,
                                  "Also write every table's complete script (each procedure "
                                  "followed by GO), in order, to OUT (- for standard output, "
                                  "the rows then going to standard error)")
                       ->type_name("OUT");
    app.add_option("--script-form", options.scriptForm,
                   "What the --script file holds: create (the procedures as created), "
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
    app.add_flag("--set-nocount", options.generation.setNocount,
                 "Begin every procedure body with SET NOCOUNT ON");
    app.add_flag("--dry-run", options.generation.dryRun,
                 "Read the catalogue and write the results and script as a run would, but "
                 "create, alter and grant nothing, live or offline; outcomes read Create or "
                 "Alter as the saves would have been");
    app.add_option("--save-schema", options.saveSchema,
                   "After the run, write the snapshot with the created and altered procedures "
                   "to OUT (may be the --schema file itself)")
        ->type_name("OUT");
    const auto usage = [](const std::string& text) {
        std::fprintf(stderr, "varnel-cli: %s\nRun with --help for more information.\n",
                     text.c_str());
        return varnel::cli::kFailed;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return varnel::cli::kSuccess;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return varnel::cli::kSuccess;
    } catch (const CLI::ParseError& error) {
        return usage(error.what());
    }
    // An option that is not known is named before anything that is missing.
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        return usage(
            (extras.front().rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
            extras.front());
    }
    if (options.schema.empty() && options.live.server.empty()) {
        return usage("--schema or --server is required");
    }
    // Only a missing option is a usage error: an empty name is a database the server does not
    // have, and takes that path like any unknown name.
    if (databaseOption->count() == 0) {
        return usage("--database is required");
    }
    // A run that saves nothing takes turns with no other.
    options.live.lock = !options.generation.dryRun && options.dumpSchema.empty();
    // A prefix that cannot begin a procedure name, or a role that cannot stand in a script, is
    // refused before anything is read.
    try {
        varnel::GenerationOptions::CheckPrefix(options.generation.prefix);
        for (const std::string& role : options.generation.grants) {
            varnel::GenerationOptions::CheckRole(role);
        }
    } catch (const platform::Error& error) {
        return usage(error.Description());
    }
    return varnel::cli::Run(options);
}
