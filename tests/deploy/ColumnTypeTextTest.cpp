// Which Field type texts stay one column definition in the table statement, and why the others
// do not.

#include "deploy/ColumnTypeText.h"

#include <gtest/gtest.h>

#include <string>

namespace brindle::test {
namespace {

struct TypeTextCase {
    // The text also becomes the test's name once other characters are replaced, so two cases must
    // not differ in punctuation alone.
    const char* what;
    // A std::string rather than a char pointer, because the NUL case needs a length of its own:
    // built from the pointer alone, its text would end after "int" and be a plain type.
    std::string text;
    std::string fault;  // the whole reason; "" when the text is accepted
};

// GoogleTest finds this overload through the argument's type and uses it in listings and failure
// messages, which keeps line breaks and NUL bytes of the texts out of the output.
void PrintTo(const TypeTextCase& c, std::ostream* os) {
    *os << c.what;
}

class ColumnTypeTextTest : public testing::TestWithParam<TypeTextCase> {};

// An empty expected fault means that ColumnTypeTextFault must return nothing; otherwise its reason
// must match word for word, position included.
TEST_P(ColumnTypeTextTest, AcceptsOneColumnDefinitionOnly) {
    const TypeTextCase& c = GetParam();
    const std::optional<std::string> fault = ColumnTypeTextFault(c.text);
    if (c.fault.empty()) {
        // The streamed part is evaluated only when the expectation fails, which is when fault
        // holds a value, so the dereference is valid.
        EXPECT_FALSE(fault.has_value()) << *fault;
    } else {
        // Has to be fatal: the next line dereferences the optional.
        ASSERT_TRUE(fault.has_value()) << "accepted: " << c.text;
        EXPECT_EQ(*fault, c.fault);
    }
}

// Positions count from 1, so the ) in "int);" is at character 4. What stays open is reported where
// it was opened: in "decimal(9,(2)" the inner pair closes and the parenthesis at character 8
// remains. In "char(1) DEFAULT ('x)" both the parenthesis at 17 and the string at 18 are open, and
// the string is named. A line break is refused even inside a string, unlike a ; or a ), which are
// plain text there.
INSTANTIATE_TEST_SUITE_P(
    TypeTexts, ColumnTypeTextTest,
    testing::Values(
        // What column definitions hold.
        TypeTextCase{"plain type", "int", ""}, TypeTextCase{"empty", "", ""},
        TypeTextCase{"identity key", "int IDENTITY(1,1) NOT NULL PRIMARY KEY", ""},
        TypeTextCase{"nested parentheses", "datetime NOT NULL DEFAULT (DATEADD(day, (1), ((0))))",
                     ""},
        TypeTextCase{"closing parenthesis and ; inside a string",
                     "varchar(10) DEFAULT ('a); DROP TABLE victim; --')", ""},
        TypeTextCase{"doubled quote in a string", "char(5) DEFAULT ('it''s')", ""},
        TypeTextCase{"unicode string", "nvarchar(9) DEFAULT (N'caf\xC3\xA9;')", ""},
        TypeTextCase{"; and ) inside brackets", "[my;type)]", ""},
        TypeTextCase{"doubled bracket in a name", "int REFERENCES [a]]b] ([c])", ""},
        TypeTextCase{"double-quoted name", "int CONSTRAINT \"c;--\" CHECK (x > 0)", ""},
        TypeTextCase{"a single minus and slash", "int DEFAULT (-1/2)", ""},
        TypeTextCase{"a word beginning with go", "int NOT NULL CONSTRAINT good DEFAULT (0)", ""},
        // What would end the column list or the statement, or hide the rest of it.
        TypeTextCase{"second statement", "int); DROP TABLE victim; --",
                     "a ) at character 4 would close the statement's column list"},
        TypeTextCase{"statement end alone", "int; DROP TABLE victim",
                     "a ; at character 4 would end the statement"},
        TypeTextCase{"statement end inside parentheses", "int CHECK (1=1; DROP TABLE victim)",
                     "a ; at character 15 would end the statement"},
        TypeTextCase{"closing parenthesis after balanced ones", "decimal(9,2))",
                     "a ) at character 13 would close the statement's column list"},
        TypeTextCase{"parenthesis left open", "decimal(9,(2)",
                     "a parenthesis opened at character 8 is not closed"},
        TypeTextCase{"string left open", "char(1) DEFAULT ('x)",
                     "a string opened at character 18 is not closed"},
        TypeTextCase{"string closed by its escape only", "char(1) DEFAULT ('x'')",
                     "a string opened at character 18 is not closed"},
        TypeTextCase{"bracket left open", "[int",
                     "a quoted name opened at character 1 is not closed"},
        TypeTextCase{"double quote left open", "int \"x",
                     "a quoted name opened at character 5 is not closed"},
        TypeTextCase{"stray closing bracket", "int]", "a ] at character 4 closes nothing"},
        TypeTextCase{"line comment", "int -- a note", "a comment begins at character 5"},
        TypeTextCase{"line comment hiding the closing parenthesis", "int CHECK (1 -- )",
                     "a comment begins at character 14"},
        TypeTextCase{"block comment", "int /* ) */", "a comment begins at character 5"},
        TypeTextCase{"line break before a batch separator", "int\r\nGO\r\nDROP TABLE victim",
                     "a line break at character 4 would begin a new line of the statement"},
        TypeTextCase{"line break inside a string", "char(1) DEFAULT ('\nGO\n')",
                     "a line break at character 19 would begin a new line of the statement"},
        TypeTextCase{"lone CR", "int\rgo",
                     "a line break at character 4 would begin a new line of the statement"},
        TypeTextCase{"tab", "int\tNULL",
                     "a control character at character 4 has no place in a column definition"},
        TypeTextCase{"NUL", std::string("int\0x", 5),
                     "a control character at character 4 has no place in a column definition"}),
    [](const testing::TestParamInfo<TypeTextCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameterised test's name,
        // and the names in one suite must be unique. "line comment" becomes "line_comment".
        std::string name = info.param.what;
        for (char& c : name) {
            // The cast matters where char is signed: std::isalnum is undefined for negative values
            // other than EOF.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

}  // namespace
}  // namespace brindle::test
