/*
 * Runs one command-line call from the typed arguments to an exit status. Arguments are completed
 * from environment variables, parsed, and checked for combinations that the parser cannot judge;
 * then the description file is loaded, and after that a password is sought if a login needs one.
 * From there a run takes one of three paths: each server on its own (--check or --parallel), the
 * registered component, or one sequential deployment whose observer collects what is reported.
 * Results go to the output stream and prefixed notes to the error stream, so that a script can
 * read the first alone.
 */
#include "cli/BrindleCli.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/BrindleCliArguments.h"
#include "cli/BrindleCliReport.h"
#include "cli/ConnectionSecurityOptions.h"
#include "cli/FleetReport.h"
#include "cli/OfflineConnection.h"
#include "cli/ProseHelp.h"
#include "cli/ServerFleet.h"
#include "cli/ServerTally.h"
#include "deploy/DeploymentRun.h"
#include "deploy/DescriptionFile.h"
#include "platform/ExitStatus.h"
#include "platform/SqlcmdVariables.h"
#include "platform/Version.h"
#include "platform/sqlserver/StatementLog.h"

namespace brindle::cli {
namespace {

// Marks what goes to the error stream; it ends in a space because text is appended directly.
// Nothing written to the output stream carries it, which keeps JSON parseable.
constexpr const char* kPrefix = "brindle-cli: ";
namespace exit_status = platform::exit_status;

// The status of a sequential run's `result`, by the failure that ended it.
int ExitStatusOf(const std::string& result, const std::optional<DeploymentFailure>& failure) {
    // The comparison is exact: any other non-empty text counts as a failure description, so a
    // change to the word "Success" in the deployment has to be made here too.
    if (result == "Success") {
        return exit_status::kSuccess;
    }
    // An empty result stands for an unusable description file, which shares its status with a
    // wrong command line.
    if (result.empty()) {
        return exit_status::kUsage;
    }
    // The qualified name reaches the overload for a failure; ordinary lookup of the bare name
    // would stop at the function being defined here. Without a recorded failure the general failed
    // status is all that can be said.
    return failure ? cli::ExitStatusOf(*failure) : exit_status::kFailed;
}

// The JSON object of a run that ended before it began (a wrong command line, no password, an
// unusable file): what scripts read of every run, with nothing done.
nlohmann::json EarlyEnding(const std::string& error, int status) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object. The
    // explicit array() makes "objects" an empty list, so a script can loop over it without a
    // special case.
    return {{"result", ""},
            {"status", "failure"},
            {"exitStatus", status},
            {"error", error},
            {"objects", nlohmann::json::array()}};
}

// While a run logs its statements, every connection tells the log; the log goes with the run, so
// that a later run in the same process logs nothing unasked.
class StatementLogging {
public:
    // The callback keeps this object's address and a reference to the stream, so both have to
    // outlive the logging. The mutex already exists when the callback is set, because members are
    // built before the constructor's body runs.
    StatementLogging(bool on, std::ostream& err) : on_(on) {
        if (!on_) {
            return;
        }
        platform::sqlserver::SetStatementLog(
            [this, &err](const platform::sqlserver::SentStatement& statement) {
                // Servers under --parallel send at once; each statement's lines stay together.
                const std::lock_guard held(lines_);
                err << kPrefix << platform::sqlserver::LogText(statement) << std::flush;
            });
    }
    // The log is cleared in the body, before the mutex that the callback locks is destroyed. An
    // instance that is off never set a log and so leaves the current one alone.
    ~StatementLogging() {
        if (on_) {
            platform::sqlserver::SetStatementLog({});
        }
    }
    // A copy would clear the log while the first object still wanted it, and the callback would go
    // on pointing at the first object.
    StatementLogging(const StatementLogging&) = delete;
    StatementLogging& operator=(const StatementLogging&) = delete;

private:
    bool on_;
    std::mutex lines_;
};

// The numbers, ranges and exclusions in this text are written by hand. A change to an exit status,
// to an option's limits or to what excludes what must be repeated here, since nothing ties the two
// together.
constexpr const char* kDescription =
    "Creates on each server the databases, tables and procedures of the object description "
    "file that the server does not have yet; it never alters or drops anything. The password "
    "of --user is read from BRINDLE_PASSWORD (or SQLCMDPASSWORD) or asked for on the "
    "terminal; without --user, each server is logged in to under your own identity "
    "(Kerberos).\n\n"
    "Output: a line per server with what was created and what already existed (for the server "
    "where the run failed, the step that failed), then the result: Success, the failure's "
    "description, or an empty line when the description file is unusable (its reason goes to "
    "standard error).\n\n"
    "With --parallel N each server is deployed on its own, up to N at once: a failing server "
    "ends only its own part, and each server is reported with what it created, what already "
    "existed and its failure.\n\n"
    "With --check nothing is created: each object is reported missing, present, or (a table) "
    "present but different, with every column missing, extra, or of another type, length or "
    "nullability.\n\n"
    "A deploy holds each server's deployment lock while it works on that server, so that deploys "
    "of one server take turns; one that waits for another says so on standard error. Dry runs "
    "and checks take no lock.\n\n"
    "A closing summary goes to standard error, a line per server with what it counted (db1: 2 "
    "databases, 5 tables, 3 procedures: 7 created, 3 already existed), unless --quiet. With "
    "--format json every run ends with one object, also one that failed before it began: "
    "status, exitStatus, error (on a failure) and the objects done so far.\n\n"
    "Environment: --server is taken from SQLCMDSERVER and --user from SQLCMDUSER when they are "
    "left out (not with --offline, --register or --unregister). The password is "
    "BRINDLE_PASSWORD, else SQLCMDPASSWORD, else asked for on the terminal; it is never taken "
    "from the command line. An option typed always wins.\n\n"
    "Exit status: 0 success (--check: no drift); 1 a server refused a statement and the run "
    "ended, or with --parallel a server failed so (--check: could not check it); 2 a wrong "
    "command line, no password, or an unusable description file; 3 --check found drift; 4 a "
    "server could not be reached or refused the login; 5 another deploy held a server's lock "
    "past --lock-timeout; 130 stopped by Ctrl-C. With several failed servers, the first one's.";

// Each line of `lines` with the program's prefix.
std::string Prefixed(const std::string& lines) {
    std::string text;
    std::size_t begin = 0;
    while (begin < lines.size()) {
        const std::size_t end = lines.find('\n', begin);
        const std::size_t stop = end == std::string::npos ? lines.size() : end + 1;
        text += kPrefix + lines.substr(begin, stop - begin);
        begin = stop;
    }
    return text;
}

}  // namespace

// Returns the process's exit status instead of exiting, so it can be called repeatedly in one
// process. The order of the stages matters: cheap refusals come first, the file is read before a
// password is asked for, and servers are contacted last.
int RunBrindleCli(int argc, const char* const* argv, const BrindleCliEnvironment& environment) {
    // sqlcmd's variables stand for --server and --user when they are left out, for a run that
    // connects.
    platform::sqlcmd::Arguments typed(argc, argv);
    // Variables are left out for these options because the parser sees a filled-in --server like a
    // typed one, and all three exclude --server. A SQLCMDSERVER in the environment would otherwise
    // make --offline fail.
    if (!typed.Given({"--offline", "--register", "--unregister"})) {
        typed.Fill(platform::sqlcmd::kServer, "--server", {"--server", "-S"});
        typed.Fill(platform::sqlcmd::kUser, "--user", {"--user", "-U"});
    }
    CLI::App app(kDescription, "brindle-cli");
    // Unknown arguments are collected instead of thrown, so that they can be reported in this
    // program's own words after the parse.
    app.allow_extras();
    commandline::UseProseHelp(app);
    app.set_version_flag("--version", std::string("brindle-cli ") + platform::kVersion,
                         "Print the version and exit");
    std::vector<std::string> servers;
    std::string user;
    // Options write into these variables during the parse, so each initial value is the default,
    // and capture_default_str shows in the help whatever the variable holds at that moment. Set a
    // default before its option is added.
    std::string file = DescriptionFilePath();
    bool dryRun = false;
    bool offline = false;
    bool viaComponent = false;
    bool registering = false;
    bool unregistering = false;
    std::string format = "text";
    auto* server =
        app.add_option("-S,--server", servers,
                       "A server to deploy to: host, host,port, host\\instance or an ODBC "
                       "data source name (repeat for more; deployed in order); without it, "
                       "SQLCMDSERVER")
            ->type_name("SERVER")
            ->take_all();
    auto* login = app.add_option("-U,--user", user,
                                 "The SQL Server login used on every server; without it, "
                                 "SQLCMDUSER, and without that your own identity (Kerberos)")
                      ->type_name("LOGIN");
    platform::ado::OdbcConnection::Settings connections;
    // An empty login thus means the caller's own identity, which is why an empty user is not
    // refused further down, except with --component.
    connections.integratedWhenNoUser = true;
    connections.dataSources = true;
    commandline::AddConnectionSecurityOptions(app, connections.security, nullptr);
    auto* file_option = app.add_option("--file", file, "The object description file")
                            ->type_name("FILE")
                            ->capture_default_str();
    auto* dry = app.add_flag("--dry-run", dryRun,
                             "Connect and run the existence queries, but print the creation "
                             "statements instead of sending them, under comments that name each "
                             "server and database, and a summary per server");
    // Because of needs(dry), offline implies dryRun in everything after the parse.
    app.add_flag("--offline", offline,
                 "With --dry-run: connect to nothing, and print every statement that a deploy "
                 "to an empty server would send, in order (not with --server or --user)")
        ->needs(dry)
        ->excludes(server)
        ->excludes(login);
    // Zero means that --parallel was not given; the range check starts at 1, so a typed value
    // cannot be mistaken for it. Even --parallel 1 selects the path that treats each server on its
    // own.
    unsigned parallel = 0;
    bool checkDrift = false;
    auto* parallel_option =
        app.add_option(
               "--parallel", parallel,
               "Deploy to up to N servers (1 to 256) at once, each on its own; report every "
               "server (not with --dry-run)")
            ->type_name("N")
            ->check(CLI::Range(1u, 256u));
    auto* check_option =
        app.add_flag("--check", checkDrift,
                     "Change nothing: report every object as missing, present, or present but "
                     "different (table columns); exit 3 when anything drifted (not with --dry-run)")
            ->excludes(dry);
    parallel_option->excludes(dry);
    unsigned lockTimeout = static_cast<unsigned>(kDefaultLockTimeout.count());
    app.add_option("--lock-timeout", lockTimeout,
                   "How long to wait, in seconds (0 to 86400), for another deploy of a server to "
                   "let go of its deployment lock before that server fails (0: do not wait)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    auto* format_option = app.add_option("--format", format,
                                         "Output: text (a line per server and the result) or "
                                         "json (a report of every object)")
                              ->type_name("FORMAT")
                              ->check(CLI::IsMember({"text", "json"}))
                              ->capture_default_str();
    // The exclusion of --dry-run also rules out --offline, which needs it, and the exclusion of
    // --format means that the component path has only text to write.
    auto* component =
        app.add_flag("--component", viaComponent,
                     "Deploy through the registered Brindle component, as an outside client "
                     "does (the fixed description file; prints the result only); not with "
                     "--dry-run, --format, --parallel or --check")
            ->excludes(dry)
            ->excludes(format_option)
            ->excludes(parallel_option)
            ->excludes(check_option)
            ->excludes(file_option);
    bool quiet = false;
    bool verbose = false;
    auto* quiet_option = app.add_flag("--quiet", quiet,
                                      "Write only errors and the result: no line per server, no "
                                      "note of a wait for a lock, no closing summary (not "
                                      "with --verbose)");
    app.add_flag("--verbose", verbose,
                 "Write each statement to standard error as it is sent, with the time (UTC); no "
                 "password is ever written")
        ->excludes(quiet_option);
    auto* registration =
        app.add_flag("--register", registering,
                     "Record the component libbrindle in the class registry, and exit (not with "
                     "--server or --component)")
            ->excludes(server)
            ->excludes(component);
    app.add_flag("--unregister", unregistering,
                 "Remove exactly what --register recorded, and exit (not with --register, "
                 "--server or --component)")
        ->excludes(registration)
        ->excludes(server)
        ->excludes(component);

    // Returns the status so that a caller can refuse in one statement. The reason goes to the
    // error stream in both formats; JSON adds an object on the output stream.
    const auto usage = [&](const std::string& text) {
        // The format may not have been read when the parser gave up; what was typed decides.
        if (format == "json" || typed.Value("--format") == "json") {
            environment.out << EarlyEnding(text, exit_status::kUsage).dump(2) << '\n';
        }
        environment.err << kPrefix << text << "\n"
                        << "Run with --help for more information.\n";
        return exit_status::kUsage;
    };
    try {
        app.parse(typed.Count(), typed.Values());
    } catch (const CLI::CallForHelp&) {
        environment.out << app.help();
        return exit_status::kSuccess;
    } catch (const CLI::CallForVersion& version) {
        environment.out << version.what() << '\n';
        return exit_status::kSuccess;
    } catch (const CLI::ParseError& error) {
        return usage(error.what());
    }
    // An option that is not known is named before anything that is missing.
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        // Searching backwards from position 0 tests only the start of the word: "--chek" becomes
        // "unknown option --chek", while a stray "db1" becomes "unexpected argument db1".
        return usage(
            (extras.front().rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") +
            extras.front());
    }
    // Registration ends the run before a server is demanded, as it needs none. The two flags
    // exclude each other, so the one value passed on tells them apart: true records, false
    // removes.
    if (registering || unregistering) {
        if (!environment.registerComponent) {
            return usage("registration is not available here");
        }
        return environment.registerComponent(registering);
    }
    // The parser is not told that --server is required, because that would also refuse --offline
    // and the registration options, and would hide an unknown option behind the missing one.
    if (!offline && servers.empty()) {
        return usage("--server is required (or --dry-run --offline)");
    }
    const platform::sqlserver::ConnectionSecurity& security = connections.security;
    // One typed security option is enough. The component is handed only the file and the
    // arguments, so these settings could not reach it and are refused rather than dropped
    // silently.
    const bool secured =
        security.encrypt || security.trustServerCertificate || !security.serverSpn.empty();
    if (viaComponent && (user.empty() || secured)) {
        return usage(
            "--component connects as the component does: it needs --user and takes none of the "
            "connection options");
    }
    if (offline && secured) {
        return usage("--offline connects to nothing and takes no connection options");
    }
    // The plain factory is the fallback where the environment offers no secured one. For an
    // offline run the choice is only nominal: the deployment below is given a factory of its own.
    const ConnectionFactory makeConnection = offline || !environment.makeSecuredConnection
                                                 ? environment.makeConnection
                                                 : environment.makeSecuredConnection(connections);

    // The file is read once, before the password is asked for, and the run works on what was
    // read: a file that can be read only once (/dev/stdin) serves the whole run.
    DescriptionFile description;
    if (!description.Load(file)) {
        const std::string reason =
            "the description file " + file + " cannot be used: " + description.Reason();
        // Both formats still produce a result: JSON the usual report with an empty result and the
        // reason added, text the empty line that the help promises.
        if (format == "json") {
            nlohmann::json report = JsonReport().Report("");
            report["exitStatus"] = exit_status::kUsage;
            report["error"] = reason;
            environment.out << report.dump(2) << '\n';
        } else {
            environment.out << '\n';
        }
        environment.err << kPrefix << reason << '\n';
        return exit_status::kUsage;
    }
    // Warnings do not stop the run and appear even with --quiet. A line of 0 means that the
    // warning belongs to no single line, so the number is left out.
    for (const DescriptionWarning& warning : description.Warnings()) {
        environment.err << kPrefix << "warning: " << file
                        << (warning.line != 0 ? " line " + std::to_string(warning.line) : "")
                        << ": " << warning.text << '\n';
    }
    // A description that fails on every server fails before any is contacted; no password is
    // needed for that.
    const bool faulty = description.Fault().has_value();
    if (faulty) {
        environment.err << kPrefix << "the description file " << file
                        << " would fail on every server, so none was contacted: at "
                        << description.Fault()->step << '\n';
    }

    // The optional keeps two cases apart: an empty password is a value to go on with, while no
    // value means that none could be obtained and ends the run.
    std::optional<platform::SecretText> password;
    if (offline || faulty) {
        password = platform::SecretText(std::string());
    } else if (user.empty()) {
        // Kerberos needs no password.
        password = platform::SecretText(std::string());
    } else {
        password =
            environment.readPassword(user, servers.empty() ? std::string() : servers.front());
        if (!password) {
            const std::string error =
                "no password: set BRINDLE_PASSWORD (or SQLCMDPASSWORD) or run on a terminal";
            if (format == "json") {
                environment.out << EarlyEnding(error, exit_status::kUsage).dump(2) << '\n';
            }
            environment.err << kPrefix << error << '\n';
            return exit_status::kUsage;
        }
    }
    // The deployment works through a list of servers, so an offline run gets one label as its only
    // entry; the same label then serves as the server's name in reports.
    if (offline) {
        servers = {"(offline)"};
    }
    // It has to be a named variable: it covers both kinds of run below and switches the log off on
    // every return, whereas a temporary would end with this statement.
    const StatementLogging logging(verbose, environment.err);
    // A summary of a run that connects to nothing says nothing a dry run's output does not, and
    // one of a description that fails before any server would count nothing.
    const bool summarise = !quiet && !offline && !faulty;
    const SummaryKind summaryKind = checkDrift ? SummaryKind::Check
                                    : dryRun   ? SummaryKind::DryRun
                                               : SummaryKind::Deploy;
    if (!offline) {
        commandline::WarnOfUncheckedCertificate(security, "brindle-cli", environment.err);
    }
    // Several servers may wait at once under --parallel: their lines stay whole.
    std::mutex waitLines;
    // The mutex and the environment are held by reference, so the callback may be used only while
    // this function runs.
    const auto waitingForLock = [&environment, &waitLines, lockTimeout,
                                 quiet](const std::string& name) {
        if (quiet) {
            return;
        }
        const std::lock_guard held(waitLines);
        environment.err << kPrefix << "server " << name
                        << ": another deploy holds the deployment lock; waiting up to "
                        << lockTimeout << " s\n";
    };
    // An offline run cannot get here, since it needs --dry-run and both options exclude that;
    // makeConnection is therefore a factory for real servers.
    if (checkDrift || parallel != 0) {
        DeploymentOptions options;
        options.compareColumns = checkDrift;
        options.lockTimeout = std::chrono::seconds(lockTimeout);
        options.waitingForLock = waitingForLock;
        // With --check alone, parallel is still 0 and becomes 1, so servers are checked one at a
        // time. The password is passed without being moved from.
        std::vector<ServerOutcome> outcomes =
            RunEachServer(description, servers, user, *password, makeConnection, options,
                          parallel == 0 ? 1 : parallel);
        // The status and the summary must be taken before the next lines, because the outcomes are
        // then moved into the report and are gone from here.
        const int failedStatus = ExitStatusOf(outcomes);
        const std::string summary = SummaryLines(outcomes, summaryKind);
        const FleetReport fleet(std::move(outcomes));
        // A failure outranks drift: if one server drifted (3) and another could not be reached
        // (4), the run ends with 4, as its picture of the drift is incomplete.
        const int status = failedStatus != exit_status::kSuccess ? failedStatus
                           : checkDrift && fleet.Drifted()       ? exit_status::kDrift
                                                                 : exit_status::kSuccess;
        if (format == "json") {
            nlohmann::json report = checkDrift ? fleet.CheckJson() : fleet.DeployJson();
            report["exitStatus"] = status;
            if (failedStatus != exit_status::kSuccess) {
                // The text report's last line names the servers that failed.
                std::string text = checkDrift ? fleet.CheckText() : fleet.DeployText();
                // Dropping the final line break lets rfind find the one before the last line:
                // "db1: ok\nfailed: db2" has it at 7, and the text from 8 on is "failed: db2".
                // With a single line rfind gives npos, and adding 1 wraps to 0, which takes the
                // whole text. The report must not be empty.
                text.pop_back();
                report["error"] = text.substr(text.rfind('\n') + 1);
            }
            environment.out << report.dump(2) << '\n';
        } else {
            environment.out << (checkDrift ? fleet.CheckText() : fleet.DeployText());
        }
        if (summarise) {
            environment.err << Prefixed(summary);
        }
        return status;
    }

    // The names are copied first because the next line moves the list away, and the reports after
    // the run still need them in order.
    const std::vector<std::string> shownServers = servers;
    const BrindleCliArguments arguments(std::move(servers), std::move(user), std::move(*password));

    if (viaComponent) {
        if (!environment.runPlain) {
            return usage("--component is not available here");
        }
        const std::string result = environment.runPlain(file, arguments);
        environment.out << result << '\n';
        if (result.empty()) {
            environment.err << kPrefix << "the description file cannot be used\n";
        }
        // The component returns only a text, so no failure is at hand to choose a finer status:
        // "Success" gives success, an empty text usage, and anything else the general failure.
        return ExitStatusOf(result, std::nullopt);
    }

    DryRunPrinter printer(environment.out);
    JsonReport report;
    ServerLines lines;
    PretendObserver pretend(report);
    DeploymentOptions options;
    // Offline, the deployment has to believe that it is really sending, because the offline
    // connection prints what it is sent; in a dry run the creation statements would not be sent at
    // all.
    options.dryRun = dryRun && !offline;
    // An offline run prints what a deploy would send; the lock is no statement of the deploy.
    if (!offline) {
        options.lockTimeout = std::chrono::seconds(lockTimeout);
    }
    options.waitingForLock = waitingForLock;
    // At most one observer shapes the output. It stays null for offline text, where the connection
    // itself prints, and for a quiet deploy. A text dry run keeps its printer even with --quiet,
    // since the statements are its result.
    DeploymentObserver* output = nullptr;
    if (format == "json") {
        output = offline ? static_cast<DeploymentObserver*>(&pretend) : &report;
    } else if (options.dryRun) {
        output = &printer;
    } else if (!offline && !quiet) {
        output = &lines;
    }
    // The tally stands between the deployment and the chosen observer, which may be null, so
    // counts and the failure are recorded in every format. The status and the summary depend on
    // it.
    ServerTally tally(output);
    options.observer = &tally;
    // In JSON mode the printed statements go into this buffer and are dropped; on the output
    // stream they would break the single object a script expects.
    std::ostringstream discarded;
    std::ostream& statements = format == "json" ? discarded : environment.out;
    const ConnectionFactory offlineServer = [&statements]() {
        return std::make_unique<OfflineConnection>(statements);
    };
    const std::string result =
        RunDeployment(description, arguments, offline ? offlineServer : makeConnection, options);
    // This has to follow the run, as only then does the tally hold the failure that picks the
    // status.
    const int status = ExitStatusOf(result, tally.Failure());
    if (format == "json") {
        nlohmann::json json = report.Report(result);
        json["exitStatus"] = status;
        if (result.empty()) {
            json["error"] = "the description file " + file + " cannot be used";
        } else if (result != "Success") {
            json["error"] = result;
        }
        environment.out << json.dump(2) << '\n';
    } else {
        // Comparing addresses asks which observer was really attached, so the conditions of the
        // choice above are not repeated. When neither was, the result line follows alone.
        if (output == &lines) {
            environment.out << lines.Lines(shownServers);
        } else if (output == &printer) {
            environment.out << printer.Summary(shownServers);
        }
        environment.out << result << '\n';
    }
    // An empty result means that the description was unusable, so there is nothing to count.
    if (summarise && !result.empty()) {
        environment.err << Prefixed(
            SummaryLines(tally.Outcomes(shownServers, result), summaryKind));
    }
    return status;
}

}  // namespace brindle::cli
