#pragma once

#include <string>
#include <string_view>

// How a name stands in SQL text, for both tools.
namespace platform {

//! `name` between square brackets, with every "]" inside written twice: "a]b" gives "[a]]b]".
std::string BracketName(std::string_view name);

//! True when `name` (UTF-8) is a regular identifier of the server: a letter, "_", "@" or "#"
//! first, then letters, digits, "@", "$", "#" and "_"; letters of any script. Text that is not
//! valid UTF-8 is never one.
bool IsRegularIdentifier(std::string_view name);

//! True for a character that may follow the first one of a regular identifier.
bool IsIdentifierCharacter(char32_t code);

}  // namespace platform
