/*
 * Assembles an ODBC connection string as a run of key={value}; pairs. Add refuses a bad key before
 * it touches text_, so a throw leaves the string built so far unchanged, then appends the value
 * through QuoteValue.
 */
#include "platform/odbc/ConnectionString.h"

#include "platform/Error.h"
#include "platform/odbc/OdbcError.h"

namespace platform::odbc {

std::string QuoteValue(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.push_back('{');
    // Doubling marks a brace as text: a}b becomes {a}}b}, and the single brace at the end closes
    // the value.
    for (const char c : value) {
        quoted.push_back(c);
        if (c == '}') {
            quoted.push_back('}');
        }
    }
    quoted.push_back('}');
    return quoted;
}

ConnectionStringBuilder& ConnectionStringBuilder::Add(std::string_view key,
                                                      std::string_view value) {
    // ODBC reserves these in keywords; a key is never user text, so this is a programming error.
    constexpr std::string_view kReserved = "[]{}(),;?*=!@";
    // The empty test must come first, because front() and back() need at least one character.
    if (key.empty() || key.find_first_of(kReserved) != std::string_view::npos ||
        key.front() == ' ' || key.back() == ' ') {
        throw platform::Error(errors::kInvalidArgument,
                              "The connection string key '" + std::string(key) + "' is not valid.");
    }
    text_.append(key);
    text_.push_back('=');
    text_.append(QuoteValue(value));
    text_.push_back(';');
    return *this;
}

}  // namespace platform::odbc
