#pragma once

#include <optional>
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

//! The first character of `name` (UTF-8) that no name in a script may hold, or nothing: a C0
//! control character (NUL, tab, LF, CR and the others below U+0020), DEL, a C1 control character
//! (U+0080 to U+009F, NEL among them), or the line and paragraph separators U+2028 and U+2029.
//! sqlcmd ends a line at LF alone, but editors and viewers of a script end lines at the others
//! too, and the server takes none of them outside brackets. Bytes that are not valid UTF-8 are
//! not looked at here.
std::optional<char32_t> FirstControlCharacter(std::string_view name);

//! `name` for a message: each character that FirstControlCharacter finds written as "\uXXXX"
//! (upper-case hex), so that a name shows on one line and no NUL cuts it, and "\" written twice
//! so that the form reads back; every other byte as it stands.
std::string ShownName(std::string_view name);

//! "holds a control character (\uXXXX), which no name in a script may hold", naming the first
//! that FirstControlCharacter finds in `name`, for a message that names the name; nothing when
//! it finds none.
std::optional<std::string> ControlCharacterFault(std::string_view name);

//! True when a line of a script that begins with `text`, after any blanks, could be taken by
//! sqlcmd (or SSMS in SQLCMD mode) for a command of its own rather than SQL: ":" or "!!" first,
//! or a first word, in any letter case, that is one of the commands sqlcmd takes without a colon
//! (GO, ED, EXIT, QUIT, RESET). The word is the run of ASCII letters and "_" that the text
//! begins with, so the test is wider than sqlcmd's own: "GO 5", "GO5" and "go$x" count, "GOTO",
//! "Goal" and "Go_on" do not.
bool BeginsScriptCommand(std::string_view text);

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
    //! A name that begins a script command (BeginsScriptCommand) is bracketed, since sqlcmd would
    //! read it in place of SQL where it begins a line of a script file.
    bool bracketScriptCommands = true;
};

//! Varnel's column names: letters of any script and a leading "#" stand unbracketed; names that
//! begin a script command do not, since the run's script files are for sqlcmd.
inline constexpr BracketPolicy kColumnNames{true, true, false, true};
//! Brindle's names from a description file: ASCII only, no leading "#", and a name the file
//! already brackets is taken as written, so that files that work today give the same statements.
//! Brindle sends its statements to the server, not to sqlcmd, and reads "schema.object" as two
//! names only when both stand unbracketed, so names such as GO keep standing as they are.
inline constexpr BracketPolicy kDescriptionNames{false, false, true, false};

//! True when `name` may stand unbracketed under `policy`.
bool StandsUnbracketed(std::string_view name, const BracketPolicy& policy);

//! `name` as written in a statement under `policy`: unchanged when it stands unbracketed (or is
//! delimited already and the policy keeps that), else BracketName of it.
std::string WrittenName(std::string_view name, const BracketPolicy& policy);

}  // namespace platform
