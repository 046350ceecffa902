/*
 * Runs the parser and turns its parse exceptions and leftover arguments into a ParseEnd, with the
 * reason for a refusal in a string that WriteRefusal can print.
 */
#include "cli/common/CommandLineParse.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <vector>

namespace commandline {

ParseEnd ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                          std::string& refusal) {
    // The order of the handlers matters: the help and version exceptions derive from ParseError,
    // so catching that first would refuse --help.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << std::flush;
        return ParseEnd::Answered;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n' << std::flush;
        return ParseEnd::Answered;
    } catch (const CLI::ParseError& error) {
        refusal = error.what();
        return ParseEnd::Refused;
    }
    // Leftovers get this far only when the app allows extras; otherwise the parse itself throws.
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        refusal = (extras.front().rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
                  extras.front();
        return ParseEnd::Refused;
    }
    return ParseEnd::Parsed;
}

void WriteRefusal(std::ostream& err, std::string_view prefix, const std::string& reason) {
    err << prefix << reason << "\nRun with --help for more information.\n" << std::flush;
}

}  // namespace commandline
