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
#include "cli/ServerFleet.h"
#include "deploy/DeploymentRun.h"
#include "deploy/DescriptionFile.h"
#include "platform/Version.h"

namespace brindle::cli {
namespace {

constexpr const char* kPrefix = "brindle-cli: ";

int ExitCodeOf(const std::string& result) {
    if (result == "Success") {
        return kExitSuccess;
    }
    return result.empty() ? kExitUnusableFile : kExitFailure;
}

constexpr const char* kDescription =
    "Creates on each server the databases, tables and procedures of the object description "
    "file that the server does not have yet; it never alters or drops anything. The password "
    "of --user is read from BRINDLE_PASSWORD or asked for on the terminal; without --user, "
    "each server is logged in to under your own identity (Kerberos).\n\n"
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
    "Exit status: 0 success (--check: no drift); 1 a failure ended the run, or with --parallel a "
    "server failed (--check: a server could not be checked); 2 a wrong command line, no "
    "password, or an unusable description file; 3 --check found drift; 130 stopped by Ctrl-C.";

}  // namespace

int RunBrindleCli(int argc, const char* const* argv, const BrindleCliEnvironment& environment) {
    CLI::App app(kDescription, "brindle-cli");
    app.allow_extras();
    app.set_version_flag("--version", std::string("brindle-cli ") + platform::kVersion,
                         "Print the version and exit");
    std::vector<std::string> servers;
    std::string user;
    std::string file = DescriptionFilePath();
    bool dryRun = false;
    bool offline = false;
    bool viaComponent = false;
    bool registering = false;
    bool unregistering = false;
    std::string format = "text";
    auto* server =
        app.add_option("--server", servers,
                       "A server to deploy to: host, host,port, host\\instance or an ODBC "
                       "data source name (repeat for more; deployed in order)")
            ->type_name("SERVER")
            ->take_all();
    auto* login = app.add_option("--user", user,
                                 "The SQL Server login used on every server; without it, your "
                                 "own identity (Kerberos)")
                      ->type_name("LOGIN");
    platform::ado::OdbcConnection::Settings connections;
    connections.integratedWhenNoUser = true;
    connections.dataSources = true;
    commandline::AddConnectionSecurityOptions(app, connections.security, nullptr);
    app.add_option("--file", file, "The object description file")
        ->type_name("FILE")
        ->capture_default_str();
    auto* dry = app.add_flag("--dry-run", dryRun,
                             "Connect and run the existence queries, but print the creation "
                             "statements instead of sending them");
    app.add_flag("--offline", offline,
                 "With --dry-run: connect to nothing, and print every statement that a deploy "
                 "to an empty server would send, in order")
        ->needs(dry)
        ->excludes(server)
        ->excludes(login);
    unsigned parallel = 0;
    bool checkDrift = false;
    auto* parallel_option =
        app.add_option("--parallel", parallel,
                       "Deploy to up to N servers at once, each on its own; report every server")
            ->type_name("N")
            ->check(CLI::Range(1u, 256u));
    auto* check_option =
        app.add_flag("--check", checkDrift,
                     "Change nothing: report every object as missing, present, or present but "
                     "different (table columns); exit 3 when anything drifted")
            ->excludes(dry);
    parallel_option->excludes(dry);
    unsigned lockTimeout = static_cast<unsigned>(kDefaultLockTimeout.count());
    app.add_option("--lock-timeout", lockTimeout,
                   "How long to wait, in seconds, for another deploy of a server to let go of "
                   "its deployment lock before that server fails (0: do not wait)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0u, 86400u))
        ->capture_default_str();
    auto* format_option = app.add_option("--format", format,
                                         "Output: text (a line per server and the result) or "
                                         "json (a report of every object)")
                              ->check(CLI::IsMember({"text", "json"}))
                              ->capture_default_str();
    auto* component =
        app.add_flag("--component", viaComponent,
                     "Deploy through the registered Brindle component, as an outside client "
                     "does (the fixed description file; prints the result only)")
            ->excludes(dry)
            ->excludes(format_option)
            ->excludes(parallel_option)
            ->excludes(check_option);
    auto* registration =
        app.add_flag("--register", registering,
                     "Record the component libbrindle in the class registry, and exit")
            ->excludes(server)
            ->excludes(component);
    app.add_flag("--unregister", unregistering, "Remove exactly what --register recorded, and exit")
        ->excludes(registration)
        ->excludes(server)
        ->excludes(component);

    const auto usage = [&](const std::string& text) {
        environment.err << kPrefix << text << "\n"
                        << "Run with --help for more information.\n";
        return static_cast<int>(kExitUsage);
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        environment.out << app.help();
        return kExitSuccess;
    } catch (const CLI::CallForVersion& version) {
        environment.out << version.what() << '\n';
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        return usage(error.what());
    }
    // An option that is not known is named before anything that is missing.
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        return usage(
            (extras.front().rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") +
            extras.front());
    }
    if (registering || unregistering) {
        if (!environment.registerComponent) {
            return usage("registration is not available here");
        }
        return environment.registerComponent(registering);
    }
    if (!offline && servers.empty()) {
        return usage("--server is required (or --dry-run --offline)");
    }
    const platform::sqlserver::ConnectionSecurity& security = connections.security;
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
    const ConnectionFactory makeConnection = offline || !environment.makeSecuredConnection
                                                 ? environment.makeConnection
                                                 : environment.makeSecuredConnection(connections);

    // The file is checked before the password is asked for; the run itself still returns ""
    // for a file that becomes unusable meanwhile. The checked document goes before the run
    // loads its own, so that a large file is held once.
    if (DescriptionFile check; !check.Load(file)) {
        if (format == "json") {
            environment.out << JsonReport().Report("").dump(2) << '\n';
        } else {
            environment.out << '\n';
        }
        environment.err << kPrefix << "the description file " << file
                        << " cannot be used: " << check.Reason() << '\n';
        return kExitUnusableFile;
    }

    std::optional<platform::SecretText> password;
    if (offline) {
        password = platform::SecretText(std::string());
        servers = {"(offline)"};
    } else if (user.empty()) {
        // Kerberos needs no password.
        password = platform::SecretText(std::string());
    } else {
        password =
            environment.readPassword(user, servers.empty() ? std::string() : servers.front());
        if (!password) {
            environment.err << kPrefix
                            << "no password: set BRINDLE_PASSWORD or run on a terminal\n";
            return kExitUsage;
        }
    }
    if (!offline) {
        commandline::WarnOfUncheckedCertificate(security, "brindle-cli", environment.err);
    }
    // Several servers may wait at once under --parallel: their lines stay whole.
    std::mutex waitLines;
    const auto waitingForLock = [&environment, &waitLines, lockTimeout](const std::string& name) {
        const std::lock_guard held(waitLines);
        environment.err << kPrefix << "server " << name
                        << ": another deploy holds the deployment lock; waiting up to "
                        << lockTimeout << " s\n";
    };
    if (checkDrift || parallel != 0) {
        DeploymentOptions options;
        options.compareColumns = checkDrift;
        options.lockTimeout = std::chrono::seconds(lockTimeout);
        options.waitingForLock = waitingForLock;
        const FleetReport fleet(RunEachServer(file, servers, user, *password, makeConnection,
                                              options, parallel == 0 ? 1 : parallel));
        if (format == "json") {
            environment.out << (checkDrift ? fleet.CheckJson() : fleet.DeployJson()).dump(2)
                            << '\n';
        } else {
            environment.out << (checkDrift ? fleet.CheckText() : fleet.DeployText());
        }
        if (fleet.Failed() != 0) {
            return kExitFailure;
        }
        return checkDrift && fleet.Drifted() ? kExitDrift : kExitSuccess;
    }

    const std::vector<std::string> shown = servers;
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
        return ExitCodeOf(result);
    }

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
    if (format == "json") {
        options.observer = offline ? static_cast<DeploymentObserver*>(&pretend) : &report;
    } else if (options.dryRun) {
        options.observer = &printer;
    } else if (!offline) {
        options.observer = &lines;
    }
    std::ostringstream discarded;
    std::ostream& statements = format == "json" ? discarded : environment.out;
    const ConnectionFactory offlineServer = [&statements]() {
        return std::make_unique<OfflineConnection>(statements);
    };
    const std::string result =
        RunDeployment(file, arguments, offline ? offlineServer : makeConnection, options);
    if (format == "json") {
        environment.out << report.Report(result).dump(2) << '\n';
    } else {
        if (options.observer == &lines) {
            environment.out << lines.Lines(shown);
        }
        environment.out << result << '\n';
    }
    if (result.empty()) {
        environment.err << kPrefix << "the description file " << file
                        << " cannot be used (it changed while the run started)\n";
    }
    return ExitCodeOf(result);
}

}  // namespace brindle::cli
