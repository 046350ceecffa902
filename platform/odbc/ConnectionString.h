#pragma once

#include <string>
#include <string_view>

namespace platform::odbc {

//! `value` as an ODBC connection-string value: always enclosed in braces with every "}" doubled,
//! so that ";", "=", "{" and "}" inside it stay part of the value and can never add a key.
std::string QuoteValue(std::string_view value);

//! Builds an ODBC connection string key by key; every value is quoted with QuoteValue.
//! Keys are the program's own constants, never user text; a key that could itself break the
//! string (empty, or holding any of "[]{}(),;?*=!@" or a space at either end) throws
//! platform::Error (errors::kInvalidArgument).
class ConnectionStringBuilder {
public:
    //! Appends "key={value};".
    ConnectionStringBuilder& Add(std::string_view key, std::string_view value);
    //! The string built so far.
    const std::string& Text() const noexcept { return text_; }

private:
    std::string text_;
};

}  // namespace platform::odbc
