#pragma once

#include <iosfwd>
#include <mutex>
#include <string>

namespace CLI {
class App;
}

namespace commandline {

//! Adds --quiet, described by `quietDescription` (what each program leaves out), and --verbose
//! (a StatementLogging of the run), which exclude each other; read into `quiet` and `verbose`.
void AddQuietAndVerboseOptions(CLI::App& app, bool& quiet, bool& verbose,
                               const std::string& quietDescription);

//! --verbose of both command lines: while one lives (and is on), every statement that a
//! connection sends is written to `err` with its time, each line after `prefix`. The log goes with
//! the object, so that a later run in the same process logs nothing unasked. A statement never
//! holds the password: the login travels in the connection string, which is not logged.
class StatementLogging {
public:
    StatementLogging(bool on, std::string prefix, std::ostream& err);
    ~StatementLogging();
    StatementLogging(const StatementLogging&) = delete;
    StatementLogging& operator=(const StatementLogging&) = delete;

private:
    bool on_;
    std::string prefix_;
    //! Servers under brindle-cli --parallel send at once; each statement's lines stay together.
    std::mutex lines_;
};

}  // namespace commandline
