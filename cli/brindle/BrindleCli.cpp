#include "cli/brindle/BrindleCli.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/brindle/BrindleCliArguments.h"
#include "cli/brindle/BrindleCliReport.h"
#include "cli/brindle/FleetReport.h"
#include "cli/brindle/OfflineConnection.h"
#include "cli/brindle/ServerFleet.h"
#include "cli/brindle/ServerTally.h"
#include "cli/common/CommandLineParse.h"
#include "cli/common/ConnectionSecurityOptions.h"
#include "cli/common/ProseHelp.h"
#include "cli/common/StatementLogging.h"
#include "deploy/DeploymentOptions.h"
#include "deploy/DeploymentRun.h"
#include "deploy/DescriptionFile.h"
#include "platform/ExitStatus.h"
#include "platform/SqlcmdVariables.h"
#include "platform/Version.h"
#include "platform/ado/OdbcConnection.h"

namespace brindle::cli {
namespace {

constexpr const char* kPrefix = "brindle-cli: ";
namespace exit_status = platform::exit_status;

// The status of a sequential run's `result`, by the failure that ended it.
int ExitStatusOf(const std::string& result, const std::optional<DeploymentFailure>& failure) {
    if (result == "Success") {
        return exit_status::kSuccess;
    }
    if (result.empty()) {
        return exit_status::kUsage;
    }
    return failure ? cli::ExitStatusOf(*failure) : exit_status::kFailed;
}

// The JSON object of a run that ended before it began (a wrong command line, no password, an
// unusable file): what scripts read of every run, with nothing done.
nlohmann::json EarlyEnding(const std::string& error, int status) {
    return {{"result", ""},
            {"status", "failure"},
            {"exitStatus", status},
            {"error", error},
            {"objects", nlohmann::json::array()}};
}

//! What brindle-cli's command line asks for, read once. The functions below bind its members by
//! position (auto& [servers, user, file, ...] = options) so that each reads as the one function
//! it was split from. Their order is therefore fixed: two members of one type that changed places
//! would swap in every binding unseen, and a new member goes at the end, with a name in each.
struct BrindleCliOptions {
    //! In the order typed; deployed in that order.
    std::vector<std::string> servers;
    //! The login of every server; empty for the user's own identity (Kerberos).
    std::string user;
    std::string file;
    bool dryRun = false;
    bool offline = false;
    bool viaComponent = false;
    bool registering = false;
    bool unregistering = false;
    std::string format = "text";
    //! How connections are made: the security options, integrated login without --user, data
    //! source names.
    platform::ado::OdbcConnection::Settings connections;
    //! 0 without --parallel.
    unsigned parallel = 0;
    bool checkDrift = false;
    unsigned lockTimeout = 0;
    bool quiet = false;
    bool verbose = false;
};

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

// The options that the later ones exclude or need.
struct Declared {
    CLI::Option* server = nullptr;
    CLI::Option* file = nullptr;
    CLI::Option* dry = nullptr;
    CLI::Option* parallel = nullptr;
    CLI::Option* check = nullptr;
};

// Where the run goes and what it does there, in the order --help shows them.
Declared AddDeployOptions(CLI::App& app, BrindleCliOptions& options) {
    auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering, format,
           connections, parallel, checkDrift, lockTimeout, quiet, verbose] = options;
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
    commandline::AddConnectionSecurityOptions(app, connections.security, nullptr);
    auto* file_option = app.add_option("--file", file, "The object description file")
                            ->type_name("FILE")
                            ->capture_default_str();
    auto* dry = app.add_flag("--dry-run", dryRun,
                             "Connect and run the existence queries, but print the creation "
                             "statements instead of sending them, under comments that name each "
                             "server and database, and a summary per server");
    app.add_flag("--offline", offline,
                 "With --dry-run: connect to nothing, and print every statement that a deploy "
                 "to an empty server would send, in order (not with --server or --user)")
        ->needs(dry)
        ->excludes(server)
        ->excludes(login);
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
    app.add_option("--lock-timeout", lockTimeout,
                   "How long to wait, in seconds (0 to 86400), for another deploy of a server to "
                   "let go of its deployment lock before that server fails (0: do not wait)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    return {server, file_option, dry, parallel_option, check_option};
}

// How the run reports, and the component's own ways in.
void AddReportOptions(CLI::App& app, BrindleCliOptions& options, const Declared& declared) {
    auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering, format,
           connections, parallel, checkDrift, lockTimeout, quiet, verbose] = options;
    const auto& [server, file_option, dry, parallel_option, check_option] = declared;
    auto* format_option = app.add_option("--format", format,
                                         "Output: text (a line per server and the result) or "
                                         "json (a report of every object)")
                              ->type_name("FORMAT")
                              ->check(CLI::IsMember({"text", "json"}))
                              ->capture_default_str();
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
    commandline::AddQuietAndVerboseOptions(
        app, quiet, verbose,
        "Write only errors and the result: no line per server, no note of a wait for a lock, no "
        "closing summary (not with --verbose)");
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
}

// Reads the command line into `options`: what was typed, then sqlcmd's variables for --server
// and --user when a run connects. --help and --version are answered on `out`. A refused command
// line gives its reason in `refusal`; `options.format` is then what was typed, so that the
// refusal can be told in JSON.
commandline::ParseEnd ParseBrindleCliOptions(int argc, const char* const* argv,
                                             BrindleCliOptions& options, std::ostream& out,
                                             std::string& refusal) {
    // sqlcmd's variables stand for --server and --user when they are left out, for a run that
    // connects.
    platform::sqlcmd::Arguments typed(argc, argv);
    if (!typed.Given({"--offline", "--register", "--unregister"})) {
        typed.Fill(platform::sqlcmd::kServer, "--server", {"--server", "-S"});
        typed.Fill(platform::sqlcmd::kUser, "--user", {"--user", "-U"});
    }
    CLI::App app(kDescription, "brindle-cli");
    app.allow_extras();
    commandline::UseProseHelp(app);
    app.set_version_flag("--version", std::string("brindle-cli ") + platform::kVersion,
                         "Print the version and exit");
    options.file = DescriptionFilePath();
    options.lockTimeout = static_cast<unsigned>(kDefaultLockTimeout.count());
    options.connections.integratedWhenNoUser = true;
    options.connections.dataSources = true;
    AddReportOptions(app, options, AddDeployOptions(app, options));
    const commandline::ParseEnd end =
        commandline::ParseCommandLine(app, typed.Count(), typed.Values(), out, refusal);
    // The format may not have been read when the parser gave up; what was typed decides.
    if (end == commandline::ParseEnd::Refused && typed.Value("--format") == "json") {
        options.format = "json";
    }
    return end;
}

// Why the parsed options go together in no run; nullopt when they do. Not asked of a
// registration.
std::optional<std::string> CombinationRefusal(const BrindleCliOptions& options) {
    if (!options.offline && options.servers.empty()) {
        return "--server is required (or --dry-run --offline)";
    }
    const platform::sqlserver::ConnectionSecurity& security = options.connections.security;
    const bool secured =
        security.encrypt || security.trustServerCertificate || !security.serverSpn.empty();
    if (options.viaComponent && (options.user.empty() || secured)) {
        return "--component connects as the component does: it needs --user and takes none of "
               "the connection options";
    }
    if (options.offline && secured) {
        return "--offline connects to nothing and takes no connection options";
    }
    return std::nullopt;
}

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

// A refused command line: said on `err` (and as JSON on `out` with --format json).
int Refuse(const BrindleCliOptions& options, const BrindleCliEnvironment& environment,
           const std::string& text) {
    if (options.format == "json") {
        environment.out << EarlyEnding(text, exit_status::kUsage).dump(2) << '\n';
    }
    commandline::WriteRefusal(environment.err, kPrefix, text);
    return exit_status::kUsage;
}

// Loads the description file once, before the password is asked for: the run works on what was
// read, so that a file that can be read only once (/dev/stdin) serves the whole run. Says why an
// unusable one cannot be used, and the warnings of a usable one; false when it is unusable.
bool LoadDescription(const BrindleCliOptions& options, const BrindleCliEnvironment& environment,
                     DescriptionFile& description) {
    const auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering,
                 format, connections, parallel, checkDrift, lockTimeout, quiet, verbose] = options;
    if (!description.Load(file)) {
        const std::string reason =
            "the description file " + file + " cannot be used: " + description.Reason();
        if (format == "json") {
            nlohmann::json report = JsonReport().Report("");
            report["exitStatus"] = exit_status::kUsage;
            report["error"] = reason;
            environment.out << report.dump(2) << '\n';
        } else {
            environment.out << '\n';
        }
        environment.err << kPrefix << reason << '\n';
        return false;
    }
    for (const DescriptionWarning& warning : description.Warnings()) {
        environment.err << kPrefix << "warning: " << file
                        << (warning.line != 0 ? " line " + std::to_string(warning.line) : "")
                        << ": " << warning.text << '\n';
    }
    // A description that fails on every server fails before any is contacted; no password is
    // needed for that.
    if (description.Fault()) {
        environment.err << kPrefix << "the description file " << file
                        << " would fail on every server, so none was contacted: at "
                        << description.Fault()->step << '\n';
    }
    return true;
}

// The password of the run: none needed offline, for a faulty description or for Kerberos, else
// read once; nullopt (after saying so) when there is none to be had.
std::optional<platform::SecretText> PasswordOf(const BrindleCliOptions& options,
                                               const BrindleCliEnvironment& environment,
                                               bool faulty) {
    const auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering,
                 format, connections, parallel, checkDrift, lockTimeout, quiet, verbose] = options;
    if (offline || faulty) {
        return platform::SecretText(std::string());
    }
    if (user.empty()) {
        // Kerberos needs no password.
        return platform::SecretText(std::string());
    }
    std::optional<platform::SecretText> password =
        environment.readPassword(user, servers.empty() ? std::string() : servers.front());
    if (!password) {
        const std::string error =
            "no password: set BRINDLE_PASSWORD (or SQLCMDPASSWORD) or run on a terminal";
        if (format == "json") {
            environment.out << EarlyEnding(error, exit_status::kUsage).dump(2) << '\n';
        }
        environment.err << kPrefix << error << '\n';
    }
    return password;
}

// What every kind of deploy is handed once the command line, the file and the password are read.
struct Deploy {
    const BrindleCliOptions& options;
    const BrindleCliEnvironment& environment;
    const DescriptionFile& description;
    ConnectionFactory makeConnection;
    //! Whether a closing summary goes to the error stream, and of which kind.
    bool summarise;
    SummaryKind summaryKind;
    std::function<void(const std::string& server)> waitingForLock;
};

// --check, or --parallel: each server on its own, reported on its own.
int RunFleet(const Deploy& deploy, const platform::SecretText& password) {
    const auto& [cli, environment, description, makeConnection, summarise, summaryKind,
                 waitingForLock] = deploy;
    const auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering,
                 format, connections, parallel, checkDrift, lockTimeout, quiet, verbose] = cli;
    DeploymentOptions options;
    options.compareColumns = checkDrift;
    options.lockTimeout = std::chrono::seconds(lockTimeout);
    options.waitingForLock = waitingForLock;
    std::vector<ServerOutcome> outcomes =
        RunEachServer(description, servers, user, password, makeConnection, options,
                      parallel == 0 ? 1 : parallel);
    const int failedStatus = ExitStatusOf(outcomes);
    const std::string summary = SummaryLines(outcomes, summaryKind);
    const FleetReport fleet(std::move(outcomes));
    const int status = failedStatus != exit_status::kSuccess ? failedStatus
                       : checkDrift && fleet.Drifted()       ? exit_status::kDrift
                                                             : exit_status::kSuccess;
    if (format == "json") {
        nlohmann::json report = checkDrift ? fleet.CheckJson() : fleet.DeployJson();
        report["exitStatus"] = status;
        if (failedStatus != exit_status::kSuccess) {
            // The text report's last line names the servers that failed.
            std::string text = checkDrift ? fleet.CheckText() : fleet.DeployText();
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

// --component: the run through the registered component, as an outside client makes it.
int RunThroughComponent(const Deploy& deploy, const BrindleCliArguments& arguments) {
    const BrindleCliEnvironment& environment = deploy.environment;
    if (!environment.runPlain) {
        return Refuse(deploy.options, environment, "--component is not available here");
    }
    const std::string result = environment.runPlain(deploy.options.file, arguments);
    environment.out << result << '\n';
    if (result.empty()) {
        environment.err << kPrefix << "the description file cannot be used\n";
    }
    return ExitStatusOf(result, std::nullopt);
}

// The one sequential run over every server (a deploy, --dry-run, or --dry-run --offline), told
// by the observer that the format and mode choose.
int RunSequential(const Deploy& deploy, const BrindleCliArguments& arguments,
                  const std::vector<std::string>& shownServers) {
    const auto& [cli, environment, description, makeConnection, summarise, summaryKind,
                 waitingForLock] = deploy;
    const auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering,
                 format, connections, parallel, checkDrift, lockTimeout, quiet, verbose] = cli;
    DryRunPrinter printer(environment.out);
    JsonReport report;
    ServerLines lines;
    PretendObserver pretend(report);
    DeploymentOptions options;
    options.dryRun = dryRun && !offline;
    // An offline run prints what a deploy would send; the lock is no statement of the deploy.
    if (!offline) {
        options.lockTimeout = std::chrono::seconds(lockTimeout);
    }
    options.waitingForLock = waitingForLock;
    DeploymentObserver* output = nullptr;
    if (format == "json") {
        output = offline ? static_cast<DeploymentObserver*>(&pretend) : &report;
    } else if (options.dryRun) {
        output = &printer;
    } else if (!offline && !quiet) {
        output = &lines;
    }
    ServerTally tally(output);
    options.observer = &tally;
    std::ostringstream discarded;
    std::ostream& statements = format == "json" ? discarded : environment.out;
    const ConnectionFactory offlineServer = [&statements]() {
        return std::make_unique<OfflineConnection>(statements);
    };
    const std::string result =
        RunDeployment(description, arguments, offline ? offlineServer : makeConnection, options);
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
        if (output == &lines) {
            environment.out << lines.Lines(shownServers);
        } else if (output == &printer) {
            environment.out << printer.Summary(shownServers);
        }
        environment.out << result << '\n';
    }
    if (summarise && !result.empty()) {
        environment.err << Prefixed(
            SummaryLines(tally.Outcomes(shownServers, result), summaryKind));
    }
    return status;
}

// The run that the parsed `options` ask for, from the description file on.
int Dispatch(BrindleCliOptions& options, const BrindleCliEnvironment& environment) {
    auto& [servers, user, file, dryRun, offline, viaComponent, registering, unregistering, format,
           connections, parallel, checkDrift, lockTimeout, quiet, verbose] = options;
    const ConnectionFactory makeConnection = offline || !environment.makeSecuredConnection
                                                 ? environment.makeConnection
                                                 : environment.makeSecuredConnection(connections);
    DescriptionFile description;
    if (!LoadDescription(options, environment, description)) {
        return exit_status::kUsage;
    }
    const bool faulty = description.Fault().has_value();
    std::optional<platform::SecretText> password = PasswordOf(options, environment, faulty);
    if (!password) {
        return exit_status::kUsage;
    }
    if (offline) {
        servers = {"(offline)"};
    }
    const commandline::StatementLogging logging(verbose, kPrefix, environment.err);
    if (!offline) {
        commandline::WarnOfUncheckedCertificate(connections.security, "brindle-cli",
                                                environment.err);
    }
    // Several servers may wait at once under --parallel: their lines stay whole.
    std::mutex waitLines;
    const auto waitingForLock = [&environment, &waitLines, lockTimeout = lockTimeout,
                                 quiet = quiet](const std::string& name) {
        if (quiet) {
            return;
        }
        const std::lock_guard held(waitLines);
        environment.err << kPrefix << "server " << name
                        << ": another deploy holds the deployment lock; waiting up to "
                        << lockTimeout << " s\n";
    };
    // A summary of a run that connects to nothing says nothing a dry run's output does not, and
    // one of a description that fails before any server would count nothing.
    const Deploy deploy{options,
                        environment,
                        description,
                        makeConnection,
                        !quiet && !offline && !faulty,
                        checkDrift ? SummaryKind::Check
                        : dryRun   ? SummaryKind::DryRun
                                   : SummaryKind::Deploy,
                        waitingForLock};
    if (checkDrift || parallel != 0) {
        return RunFleet(deploy, *password);
    }
    const std::vector<std::string> shownServers = servers;
    const BrindleCliArguments arguments(servers, user, std::move(*password));
    if (viaComponent) {
        return RunThroughComponent(deploy, arguments);
    }
    return RunSequential(deploy, arguments, shownServers);
}

}  // namespace

int RunBrindleCli(int argc, const char* const* argv, const BrindleCliEnvironment& environment) {
    BrindleCliOptions options;
    std::string refusal;
    switch (ParseBrindleCliOptions(argc, argv, options, environment.out, refusal)) {
        case commandline::ParseEnd::Answered:
            return exit_status::kSuccess;
        case commandline::ParseEnd::Refused:
            return Refuse(options, environment, refusal);
        case commandline::ParseEnd::Parsed:
            break;
    }
    if (options.registering || options.unregistering) {
        if (!environment.registerComponent) {
            return Refuse(options, environment, "registration is not available here");
        }
        return environment.registerComponent(options.registering);
    }
    if (const std::optional<std::string> reason = CombinationRefusal(options)) {
        return Refuse(options, environment, *reason);
    }
    return Dispatch(options, environment);
}

}  // namespace brindle::cli
