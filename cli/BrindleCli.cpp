#include "cli/BrindleCli.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "cli/BrindleCliArguments.h"
#include "cli/BrindleCliReport.h"
#include "deploy/DeploymentRun.h"

namespace brindle::cli {
namespace {

int ExitCodeOf(const std::string& result) {
    if (result == "Success") {
        return kExitSuccess;
    }
    return result.empty() ? kExitUnusableFile : kExitFailure;
}

}  // namespace

int RunBrindleCli(int argc, const char* const* argv, const BrindleCliEnvironment& environment) {
    CLI::App app(
        "Creates on each server the databases, tables and procedures of the object "
        "description file that the server does not have yet. The password is read "
        "from BRINDLE_PASSWORD or asked for.",
        "brindle-cli");
    std::vector<std::string> servers;
    std::string user;
    std::string file = DescriptionFilePath();
    bool dryRun = false;
    std::string format = "text";
    app.add_option("--server", servers, "A server to deploy to (repeat for more, in order)")
        ->required()
        ->take_all();
    app.add_option("--user", user, "The login used on every server")->required();
    app.add_option("--file", file, "The object description file")->capture_default_str();
    app.add_flag("--dry-run", dryRun,
                 "Connect and run the existence queries, but print the creation statements "
                 "instead of sending them");
    app.add_option("--format", format, "Output: text (the result) or json (a report)")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, environment.out, environment.err);
        return code == 0 ? kExitSuccess : kExitUsage;
    }

    std::optional<platform::SecretText> password =
        environment.readPassword(user, servers.empty() ? std::string() : servers.front());
    if (!password) {
        environment.err << "brindle-cli: no password: set BRINDLE_PASSWORD or run on a terminal\n";
        return kExitUsage;
    }
    const BrindleCliArguments arguments(std::move(servers), std::move(user), std::move(*password));

    DryRunPrinter printer(environment.out);
    JsonReport report;
    DeploymentOptions options;
    options.dryRun = dryRun;
    if (format == "json") {
        options.observer = &report;
    } else if (dryRun) {
        options.observer = &printer;
    }
    const bool plain = format != "json" && !dryRun;
    const std::string result =
        plain && environment.runPlain
            ? environment.runPlain(file, arguments)
            : RunDeployment(file, arguments, environment.makeConnection, options);
    if (format == "json") {
        environment.out << report.Report(result).dump(2) << '\n';
    } else {
        environment.out << result << '\n';
    }
    if (result.empty()) {
        // The result text itself is empty by contract; say why on the error stream.
        environment.err << "brindle-cli: the description file " << file
                        << " cannot be used: it is missing, unreadable, empty, not well-formed, "
                           "or refers to entities or a DTD\n";
    }
    return ExitCodeOf(result);
}

}  // namespace brindle::cli
