/*
 * Edits the header of a procedure's text and leaves the rest unparsed. FindHeader returns offsets
 * for the first keyword, the end of PROCEDURE or PROC and the start of the name;
 * AlterProcedureText and QualifyProcedureName cut at those offsets and copy the remainder
 * unchanged. Only white space may stand before and between the keywords, so any other beginning,
 * CREATE OR ALTER included, is refused with kBadProcedureText.
 */
#include "generator/live/ProcedureText.h"

#include <cctype>
#include <cstddef>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"

namespace varnel::live {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsWordChar(char c) {
    // isalnum is undefined for negative char values, hence the cast. Bytes from 0x80 up count as
    // word characters so that a plain name with multi-byte letters is not cut short.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '@' || c == '#' || c == '$' || u >= 0x80;
}

// True when `text` at `pos` holds the keyword `word` (any case) as a whole word.
bool KeywordAt(std::string_view text, std::size_t pos, std::string_view word) {
    // `pos` must not exceed text.size(), which SkipSpace ensures for the callers here; the
    // unsigned subtraction would otherwise wrap to a huge number and let the loop read past the
    // end.
    if (text.size() - pos < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only the text is folded, so `word` must be given in upper case.
        if (std::toupper(static_cast<unsigned char>(text[pos + i])) != word[i]) {
            return false;
        }
    }
    const std::size_t end = pos + word.size();
    // The whole-word test keeps PROC from matching the start of PROCEDURE, so the order in which
    // FindHeader tries the two does not matter.
    return end == text.size() || !IsWordChar(text[end]);
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// Where a procedure header's first keyword begins, where "PROCEDURE"/"PROC" ends, and where the
// name begins.
struct Header {
    std::size_t keyword;
    std::size_t keywordEnd;
    std::size_t name;
};

Header FindHeader(std::string_view text, std::string_view first) {
    const std::size_t keyword = SkipSpace(text, 0);
    if (KeywordAt(text, keyword, first)) {
        const std::size_t afterFirst = keyword + first.size();
        const std::size_t proc = SkipSpace(text, afterFirst);
        if (proc > afterFirst) {
            for (std::string_view word :
                 {std::string_view("PROCEDURE"), std::string_view("PROC")}) {
                if (KeywordAt(text, proc, word)) {
                    const std::size_t keywordEnd = proc + word.size();
                    // For "CREATE PROC p" this gives keyword 0, keywordEnd 11 and name 12.
                    return {keyword, keywordEnd, SkipSpace(text, keywordEnd)};
                }
            }
        }
    }
    throw platform::Error(
        platform::errors::kBadProcedureText,
        "The procedure text does not begin with " + std::string(first) + " PROCEDURE.");
}

// The end of the identifier part that begins at `pos`: a bracketed or quoted name, or a plain one.
std::size_t NamePartEnd(std::string_view text, std::size_t pos) {
    if (pos < text.size() && (text[pos] == '[' || text[pos] == '"')) {
        const char close = text[pos] == '[' ? ']' : '"';
        std::size_t i = pos + 1;
        while (i < text.size()) {
            if (text[i] == close) {
                // A doubled closing character is an escaped one within the name: [a]]b] is a
                // single part of six characters.
                if (i + 1 < text.size() && text[i + 1] == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        // A name that is never closed extends to the end of the text.
        return text.size();
    }
    while (pos < text.size() && IsWordChar(text[pos])) {
        ++pos;
    }
    return pos;
}

}  // namespace

std::string AlterProcedureText(std::string_view createText) {
    const Header header = FindHeader(createText, "CREATE");
    // White space before the keyword is kept: "  create proc p" becomes "  ALTER PROCEDURE p".
    std::string result(createText.substr(0, header.keyword));
    result += "ALTER PROCEDURE";
    result += createText.substr(header.keywordEnd);
    return result;
}

std::string QualifyProcedureName(std::string_view text, std::string_view owner) {
    // A text that begins with neither keyword is looked up as CREATE, so the error it raises
    // speaks of CREATE PROCEDURE.
    const bool isAlter = KeywordAt(text, SkipSpace(text, 0), "ALTER");
    const Header header = FindHeader(text, isAlter ? "ALTER" : "CREATE");
    const std::size_t nameEnd = NamePartEnd(text, header.name);
    if (nameEnd == header.name) {
        throw platform::Error(platform::errors::kBadProcedureText,
                              "The procedure text names no procedure.");
    }
    // A dot right after the first part means that part is a schema, whichever it is; `owner` is
    // not compared with it.
    if (nameEnd < text.size() && text[nameEnd] == '.') {
        return std::string(text);
    }
    // The name keeps its own quoting and only gains a prefix: with owner "sales", "CREATE
    // PROCEDURE p AS" becomes "CREATE PROCEDURE [sales].p AS".
    std::string result(text.substr(0, header.name));
    result += platform::BracketName(owner.empty() ? std::string_view("dbo") : owner);
    result += '.';
    result += text.substr(header.name);
    return result;
}

std::string GrantStatement(std::string_view owner, std::string_view name, std::string_view role) {
    return "GRANT EXECUTE ON " + platform::BracketName(std::string(owner)) + "." +
           platform::BracketName(std::string(name)) + " TO " +
           platform::BracketName(std::string(role));
}

}  // namespace varnel::live
