/*
 * Pins down how names and types from a catalogue become T-SQL text, by comparing exact strings.
 * The same name takes a different form in each place: "Order Date" is [Order Date] as a column
 * reference but @Order_Date as a parameter. Text outside ASCII is written as UTF-8 bytes, and
 * malformed sequences are tried as well, since they must not pass for letters. The tests share no
 * state and can run in any order.
 */
#include "generator/builders/Module1.h"
#include "generator/builders/ParameterNames.h"
#include "generator/builders/QualifiedName.h"
#include "platform/SqlName.h"

#include "FakeCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fake::Col;
using fake::FakeColumn;
namespace Module1 = varnel::Module1;

// The type name alone decides which catalogue figures are used: numeric and decimal take precision
// and scale, the character and binary types take the length, and the rest stand bare.
TEST(Module1, ColumnDataType) {
    struct Case {
        Col column;
        std::string expected;
    };
    // Several rows carry figures that must be ignored, such as varchar with precision 3 and scale
    // 1, which still gives varchar(50). A length of -1 is written as max, while 0 is written as it
    // stands.
    const std::vector<Case> cases{
        {Col("c", "int").Len(4).Num(10, 0), "int"},
        {Col("c", "numeric").Len(5).Num(9, 2), "numeric(9,2)"},
        {Col("c", "decimal").Num(18, 0), "decimal(18,0)"},
        {Col("c", "varchar").Len(50).Num(3, 1), "varchar(50)"},
        {Col("c", "varbinary").Len(16), "varbinary(16)"},
        {Col("c", "binary").Len(8), "binary(8)"},
        {Col("c", "char").Len(1), "char(1)"},
        {Col("c", "nchar").Len(10), "nchar(10)"},
        {Col("c", "nvarchar").Len(4000), "nvarchar(4000)"},
        {Col("c", "datetime").Len(8), "datetime"},
        {Col("c", "float").Len(8).Num(53, 0), "float"},
        {Col("c", "image").Len(16), "image"},
        // Only the exact lower-case names take a size.
        {Col("c", "Numeric").Num(9, 2), "Numeric"},
        {Col("c", "VARCHAR").Len(5), "VARCHAR"},
        // The unbounded types.
        {Col("c", "varchar").Len(-1), "varchar(max)"},
        {Col("c", "nvarchar").Len(-1), "nvarchar(max)"},
        {Col("c", "varbinary").Len(-1), "varbinary(max)"},
        {Col("c", "char").Len(0), "char(0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Module1::ColumnDataType(FakeColumn(c.column, nullptr)), c.expected)
            << c.column.type;
    }
}

TEST(Module1, ColumnDataTypePassesCatalogueErrorsUp) {
    FakeColumn column(Col("c", "numeric"), nullptr);
    // The column has to be numeric for this to work, since the scale must be read before its
    // failure can surface.
    column.failingMember = "NumericScale";
    EXPECT_THROW(Module1::ColumnDataType(column), platform::Error);
}

TEST(Module1, BracketName) {
    // Only the closing bracket is doubled, because it alone could end the name early. "]]"
    // therefore becomes four brackets inside the outer pair, six characters in all.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Product", "[Product]"},
        {"Order Details", "[Order Details]"},
        {"a]b", "[a]]b]"},
        {"]]", "[]]]]]"},
        {"[x", "[[x]"},
        {"", "[]"},
        {"zk_Order Details_SELECT", "[zk_Order Details_SELECT]"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(Module1::BracketName(name), expected) << name;
    }
}

TEST(Module1, ColumnReferenceBracketsOnlyWhatNeedsIt) {
    // A name stays bare if it starts with a letter, "_" or "#", goes on with those, digits, "$" or
    // "@", and is not a reserved word. The literal with the no-break space is split because "b" is
    // a hex digit and would be taken into the escape before it. The overlong pair would give (0x01
    // << 6) | 0x01 = 0x41, an "A", to a decoder that did not refuse it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"id", "id"},
        {"order_id", "order_id"},
        {"_x", "_x"},
        {"#tmp", "#tmp"},
        {"a1$@#_", "a1$@#_"},
        {"\xC3\xBCnit", "\xC3\xBCnit"},                            // a Latin letter beyond ASCII
        {"\xD0\xB8\xD0\xBC\xD1\x8F", "\xD0\xB8\xD0\xBC\xD1\x8F"},  // Cyrillic
        {"Order Date", "[Order Date]"},
        {"a-b", "[a-b]"},
        {"1st", "[1st]"},
        {"$x", "[$x]"},
        {"@x", "[@x]"},  // would be read as a variable
        {"select", "[select]"},
        {"Key", "[Key]"},
        {"CURRENT_TIMESTAMP", "[CURRENT_TIMESTAMP]"},
        {"WITHIN", "[WITHIN]"},
        {"selected", "selected"},
        {"a]b", "[a]]b]"},
        {"a\xC2\xA0"
         "b",
         "[a\xC2\xA0"
         "b]"},                      // a no-break space is no letter
        {"caf\xC3", "[caf\xC3]"},    // a cut-off character
        {"\xC1\x81", "[\xC1\x81]"},  // an overlong "A" is no letter
        {"", "[]"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(varnel::ColumnReference(name), expected) << name;
    }
}

TEST(Module1, ReservedWordsInAnyCase) {
    for (const auto* word : {"ADD", "add", "Select", "identity_insert", "TRY_CONVERT", "writetext",
                             "semanticsimilaritydetailstable", "PROC", "Values"}) {
        EXPECT_TRUE(platform::IsReservedWord(word)) << word;
    }
    // The whole word must match, so "ADDS" is free although "ADD" is reserved, and names of data
    // types are not reserved either.
    for (const auto* word : {"", "ADDS", "name", "price", "datetime", "int", "WITHIN GROUP"}) {
        EXPECT_FALSE(platform::IsReservedWord(word)) << word;
    }
}

TEST(Module1, ParameterName) {
    // The leading "@" makes brackets needless, so reserved words and a leading digit pass
    // unchanged. Different names can end up alike: "Order Date" and "Order_Date" both give
    // @Order_Date. The euro sign's three bytes form one character and give one "_", while the two
    // bytes of the overlong "A" give two.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "@"},
        {"id", "@id"},
        {"Order Date", "@Order_Date"},
        {"ORIGINAL_Order Date", "@ORIGINAL_Order_Date"},
        {"a-b.c", "@a_b_c"},
        {"select", "@select"},
        {"1st", "@1st"},
        {"a$#@_9", "@a$#@_9"},
        {"\xC3\xBCnit", "@\xC3\xBCnit"},
        // One "_" per character, whatever its length in bytes.
        {"x\xE2\x82\xAC"
         "y",
         "@x_y"},
        {"a]b", "@a_b"},
        // Malformed UTF-8 gives one "_" per byte; an overlong "A" is no letter.
        {"caf\xC3", "@caf_"},
        {"x\xC1\x81", "@x__"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(varnel::ParameterName(name), expected) << name;
    }
}

// An empty owner counts as dbo. The comparison is exact, unlike that of reserved words, so "DBO"
// is written out.
TEST(Module1, QualifiedNameOmitsOnlyTheDefaultOwner) {
    EXPECT_EQ(varnel::QualifiedName("dbo", "Product"), "[Product]");
    EXPECT_EQ(varnel::QualifiedName("", "Product"), "[Product]");
    EXPECT_EQ(varnel::QualifiedName("sales", "Order Details"), "[sales].[Order Details]");
    // Each part is bracketed by itself before the dot is put between them, so a bracket in the
    // owner cannot run into the table's name.
    EXPECT_EQ(varnel::QualifiedName("a]b", "c]"), "[a]]b].[c]]]");
    EXPECT_EQ(varnel::QualifiedName("DBO", "x"), "[DBO].[x]");
}

}  // namespace
