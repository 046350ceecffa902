/*
 * Reads environment variables and merges them into a copy of the command line. Fill is the step
 * that joins the two: it asks Read for the value and Given whether the user typed the option, then
 * inserts both as separate arguments. The strings own the text and the pointer list handed to the
 * parser refers into them, so each change must be followed by Point.
 */
#include "platform/SqlcmdVariables.h"

#include <cstdlib>

namespace platform::sqlcmd {

std::optional<std::string> Read(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

Arguments::Arguments(int argc, const char* const* argv) : arguments_(argv, argv + argc) {
    Point();
}

bool Arguments::Given(std::initializer_list<std::string_view> options) const {
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        const std::string_view argument = arguments_[i];
        if (argument == "--") {
            break;
        }
        for (const std::string_view option : options) {
            // "-Sx" matches "-S", but a long option needs "=" next, so "--server-name" does not
            // count as "--server".
            const bool isLong = option.size() > 2;
            if (argument == option ||
                (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
                 (!isLong || argument[option.size()] == '='))) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::string> Arguments::Value(std::string_view option) const {
    std::optional<std::string> value;
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        const std::string_view argument = arguments_[i];
        if (argument == "--") {
            break;
        }
        if (argument == option && i + 1 < arguments_.size()) {
            // Stepping over the value keeps one that looks like an option, or is "--", from being
            // read as such.
            value = arguments_[++i];
        } else if (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
                   argument[option.size()] == '=') {
            value = std::string(argument.substr(option.size() + 1));
        }
    }
    return value;
}

bool Arguments::Fill(const char* variable, const char* option,
                     std::initializer_list<std::string_view> options) {
    const std::optional<std::string> value = Read(variable);
    if (!value || Given(options)) {
        return false;
    }
    // Right after the program's name is ahead of any "--", behind which an option would no longer
    // be read as one.
    const auto at = arguments_.empty() ? arguments_.begin() : arguments_.begin() + 1;
    arguments_.insert(at, {option, *value});
    Point();
    return true;
}

// Inserting may move the strings, which leaves earlier c_str() pointers dangling, so the whole
// list is built anew.
void Arguments::Point() {
    pointers_.clear();
    for (const std::string& argument : arguments_) {
        pointers_.push_back(argument.c_str());
    }
}

}  // namespace platform::sqlcmd
