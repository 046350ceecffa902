#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace commandline {

//! How reading a command line ended.
enum class ParseEnd {
    //! The options are read; the program goes on.
    Parsed,
    //! --help or --version was answered on the output stream; the program exits with success.
    Answered,
    //! The command line is refused; the reason is in the refusal text.
    Refused,
};

//! Parses the `argc` arguments `argv` (the program's name first) into `app`, which allows extras
//! so that an option that is not known is named before anything that is missing: "unknown option
//! X" or "unexpected argument X" for the first one left over. --help and --version are written to
//! `out`. On Refused, `refusal` holds the parser's reason or that naming.
ParseEnd ParseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                          std::string& refusal);

//! Writes a refused command line's `reason` to `err` as both programs do: after `prefix`, then a
//! line that points at --help.
void WriteRefusal(std::ostream& err, std::string_view prefix, const std::string& reason);

}  // namespace commandline
