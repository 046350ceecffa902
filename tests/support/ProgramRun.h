#pragma once

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

//! What a program run as a user runs it gave: its exit status (-1 when it did not exit) and the
//! whole of its standard output and standard error.
struct ProgramResult {
    int status;
    std::string out;
    std::string err;
};

//! `argument` quoted for the shell, so that it arrives as one argument exactly.
inline std::string ShellQuoted(const std::string& argument) {
    std::string out = "'";
    for (const char c : argument) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

//! The whole file at `path`, as bytes; empty when there is none.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

//! `text` cut into its lines, without their line ends (a program's output, say).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

//! Runs `program` with `arguments` through the shell, after `prefix` (such as "env -u NAME" or
//! "setsid -w"; may be empty), with standard input from /dev/null and the two output streams in
//! files of `scratch`, which are removed again. Several threads may run programs at once.
inline ProgramResult RunProgram(const std::string& prefix, const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& scratch) {
    std::string command = prefix.empty() ? std::string() : prefix + " ";
    command += ShellQuoted(program);
    for (const std::string& argument : arguments) {
        command += ' ' + ShellQuoted(argument);
    }
    // Runs of several threads at once each get files of their own.
    static std::atomic<unsigned> runs{0};
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(runs++);
    const auto out = scratch / ("stdout-" + name);
    const auto err = scratch / ("stderr-" + name);
    command += " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    ProgramResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(out),
                         ReadWholeFile(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

}  // namespace testsupport
