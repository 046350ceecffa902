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

//! True for the server's reserved keywords, in any letter case. One list serves both tools.
bool IsReservedWord(std::string_view name);

//! True when `name` is already a delimited identifier: "[...]" with every inner "]" doubled.
bool IsDelimitedIdentifier(std::string_view name);

//! Which names a tool writes without brackets. Under every policy a name stands unbracketed only
//! when it is a regular identifier (IsRegularIdentifier) that is no reserved word and does not
//! begin with "@", which the server would read as a variable; brackets never change which object
//! such a name means, so a stricter policy costs only brackets.
struct BracketPolicy {
    //! Letters of any script count; otherwise only ASCII names stand unbracketed.
    bool anyScript = true;
    //! A leading "#" may stand unbracketed: harmless for a column, but it makes a table or
    //! procedure name temporary.
    bool leadingNumberSign = true;
    //! A name already written as a delimited identifier is used as written.
    bool keepDelimited = false;
};

//! Varnel's column names: letters of any script and a leading "#" stand unbracketed.
inline constexpr BracketPolicy kColumnNames{true, true, false};
//! Brindle's names from a description file: ASCII only, no leading "#", and a name the file
//! already brackets is taken as written, so that files that work today give the same statements.
inline constexpr BracketPolicy kDescriptionNames{false, false, true};

//! True when `name` may stand unbracketed under `policy`.
bool StandsUnbracketed(std::string_view name, const BracketPolicy& policy);

//! `name` as written in a statement under `policy`: unchanged when it stands unbracketed (or is
//! delimited already and the policy keeps that), else BracketName of it.
std::string WrittenName(std::string_view name, const BracketPolicy& policy);

}  // namespace platform
