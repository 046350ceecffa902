#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How T-SQL text reads to the server and to the tools that split scripts, as far as the checks
// of text taken from a file need: where a string, a quoted name or a comment begins and ends, and
// which line would end a batch. One reader serves both tools.
namespace platform {

//! True for the characters that T-SQL reads as white space: space, tab, CR, LF, VT, FF.
bool IsSqlSpace(char c);

//! One piece of T-SQL text: a string, a quoted name, the opening of a comment, or one character
//! outside all of them.
struct SqlPiece {
    enum class Kind {
        Character,   //!< one character that opens none of the pieces below
        String,      //!< '...' with '' standing for a quote inside (N'...' once its N is passed)
        QuotedName,  //!< [...] with ]] inside, or "..." with "" inside
        Comment,     //!< the two characters that open a comment, -- or /*; its end is not sought
    };
    Kind kind;
    //! Offset of its first character in the text.
    std::size_t begin;
    //! Offset one past its last character; the text's size when a string or name is not closed.
    std::size_t end;
    //! False for a string or quoted name that the text ends inside.
    bool closed = true;
};

//! The piece of `text` that begins at `at` (which must be below text.size()). Reading piece after
//! piece from 0 reads the text as the server does: a quote, bracket or comment marker inside a
//! string or quoted name is part of it. A "]" outside a quoted name is a Character.
SqlPiece ReadSqlPiece(std::string_view text, std::size_t at);

//! For a string or quoted name that the text ends inside: "a string opened at character N is not
//! closed" (or "a quoted name ..."), N counted from 1.
std::string UnclosedPieceText(const SqlPiece& piece);

//! The 1-based number of the first line of `text`, from line `first` on, that `takes` holds for
//! (given the line without its end), or 0 when there is none. Both CR and LF end a line, as
//! either may for the tools that split a script; CR LF ends one line.
std::size_t FirstLineWhere(std::string_view text, std::size_t first,
                           bool (*takes)(std::string_view line));

//! The 1-based number of the first line of `text` that sqlcmd or SSMS could take for a batch
//! separator, or 0 when there is none. Such a line is "GO" in any case, after any white space,
//! alone or followed by something that is not part of a longer word (a count, a comment): wider
//! than the tools' own rule on purpose. Both CR and LF end a line, as either may for the tools
//! that split a script; CR LF ends one line.
std::size_t BatchSeparatorLine(std::string_view text);

}  // namespace platform
