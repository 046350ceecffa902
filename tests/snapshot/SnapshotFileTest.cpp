/*
 * Checks how schema snapshots are read from JSON, tested against their rules and written back.
 * Small builders put a whole text around one detail, RefusalOf returns the message with which
 * Parse turns it down, and a table of cases ties faults to the position or member path that the
 * message must name. Sample() fills in the less common members, and its snapshot has to come back
 * equal after Format and Parse, from a file and from a catalogue. CheckSchemaSnapshot is also
 * called on structs directly, where its messages carry no file name. The fixture near the end
 * gives the tests on disk a temporary directory.
 */
#include "generator/snapshot/SnapshotFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "generator/snapshot/SnapshotDatabases.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::snapshot {

using platform::AtomicFile;
namespace {

// The refusal's description, or "" when the text was accepted.
std::string RefusalOf(const std::string& text) {
    // The parsed snapshot is dropped, as only the outcome counts. A platform::Error must carry the
    // number for snapshot errors, whatever its text, and an exception of another type is not
    // caught here and fails the calling test.
    try {
        SnapshotFile::Parse(text, "fixture.json");
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), platform::errors::kSnapshotError);
        return error.Description();
    }
    return "";
}

// Changes the first occurrence only, so `from` has to be long enough to meet the intended place
// first. If it does not occur, the text comes back unchanged with a failed expectation; replacing
// at npos would throw instead and hide the reason.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A snapshot with one database and one table, with `column` as its second column and `extra`
// spliced into the table and database objects.
std::string WithColumn(const std::string& column, const std::string& tableExtra = "",
                       const std::string& databaseExtra = "") {
    // Both extras are spliced in behind a "name" member, so they must begin with a comma, as in `,
    // "owner": "x"`. The fixed column "id" is columns[0], which is why the tests expect faults of
    // the given column at columns[1]. A `column` that holds several objects, separated by commas,
    // continues with columns[2] and so on.
    return R"({"format": "varnel-schema/1", "databases": [{"name": "pubs")" + databaseExtra +
           R"(, "tables": [{"name": "T")" + tableExtra +
           R"(, "columns": [{"name": "id", "type": "int", "length": 4}, )" + column + "]}]}]}";
}

// A snapshot whose table has the columns c0 ... c99 and the key `members` (each quoted).
std::string WithLongKey(const std::vector<std::string>& members) {
    // The names are lower case and unpadded, c0 to c99, so "c100" is the first number that names
    // no column. Lengths are left out because the key tests do not depend on them.
    std::string columns;
    for (int c = 0; c < 100; ++c) {
        columns += (c == 0 ? "" : ", ") + std::string(R"({"name": "c)") + std::to_string(c) +
                   R"(", "type": "int"})";
    }
    std::string key;
    for (const std::string& member : members) {
        // The first member gets just its opening quote and later ones a comma before it, so an
        // empty list gives the valid empty key [].
        key += (key.empty() ? "\"" : ", \"") + member + "\"";
    }
    return R"({"format": "varnel-schema/1", "databases": [{"name": "d", "tables": [{"name": "T", )"
           R"("primaryKey": [)" +
           key + R"(], "columns": [)" + columns + "]}]}]}";
}

// The key C99, C98, ... C40 (60 members, which the default case rule matches to c99 ... c40)
// with `at` replaced by `member`.
std::string WithLongKeyHaving(std::size_t at, const std::string& member) {
    std::vector<std::string> members;
    for (int c = 99; c >= 40; --c) {
        members.push_back("C" + std::to_string(c));
    }
    // Position `at` held the number 99 - at, so at 45 the member "C54" gives way. It has to be
    // below 60; vector::at throws beyond that, where an index in brackets would write outside the
    // vector.
    members.at(at) = member;
    return WithLongKey(members);
}

// Lists opened inside a column's name, `depth` of them, then closed.
std::string WithNestedName(int depth) {
    // Seven levels already surround the name: the top object, the list of databases, a database,
    // its tables, a table, its columns and a column. With 25 lists the depth is exactly 32, and
    // with 26 it is 33. The innermost of those 26 lies below 25 others, which is why its path ends
    // in [0] 25 times.
    return WithColumn(R"({"name": )" + std::string(static_cast<std::size_t>(depth), '[') + "1" +
                      std::string(static_cast<std::size_t>(depth), ']') + R"(, "type": "int"})");
}

// Builds both deeply nested input and the path expected for it. The first level past the bound is
// the 33rd. With "databases" itself at level 2, that level lies 31 steps below it, and from a top
// level made of lists it lies 32 steps down, so the cases repeat "[0]" 31 and 32 times.
std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(SnapshotFileTest, ReadsMembersAndGivesOmittedOnesTheirDefaults) {
    // The delimiter `json` is needed because the default "((0))" has a parenthesis right before
    // its closing quote, which would end a plain raw string in the middle of the text.
    const SchemaSnapshot snapshot = SnapshotFile::Parse(R"json({
  "format": "varnel-schema/1",
  "databases": [
    { "name": "pubs",
      "tables": [
        { "name": "Product", "primaryKey": ["id"],
          "columns": [
            { "name": "id", "type": "int", "length": 4, "precision": 10, "identity": true },
            { "name": "price", "type": "numeric", "length": 5, "precision": 9, "scale": 2,
              "default": "((0))" },
            { "name": "notes", "type": "varchar", "length": -1 }
          ] } ],
      "procedures": [ { "name": "zk_Product_SELECT", "text": "CREATE PROCEDURE x" } ] },
    { "name": "Strict", "caseSensitive": true, "canCreateProcedures": false,
      "canAlterProcedures": false }
  ]
})json",
                                                        "fixture.json");
    // Fatal, as the lines below index into the list. The same holds for the other size assertions
    // in this test.
    ASSERT_EQ(snapshot.databases.size(), 2u);
    const DatabaseSchema& pubs = snapshot.databases[0];
    // The database "pubs" leaves out its three flags. The defaults are not alike: names ignore
    // case, but both permissions are granted, so a file has to state it when a permission is
    // missing.
    EXPECT_FALSE(pubs.caseSensitive);
    EXPECT_TRUE(pubs.canCreateProcedures);
    EXPECT_TRUE(pubs.canAlterProcedures);
    ASSERT_EQ(pubs.tables.size(), 1u);
    const TableSchema& product = pubs.tables[0];
    // An omitted owner becomes "dbo" while reading, so later code finds a real owner and need not
    // treat an empty one specially.
    EXPECT_EQ(product.owner, "dbo");
    EXPECT_FALSE(product.systemObject);
    EXPECT_EQ(product.primaryKey, std::vector<std::string>{"id"});
    ASSERT_EQ(product.columns.size(), 3u);
    // The values stand in the order name, type, length, precision, scale, identity, default. Here
    // scale and default were omitted and read as 0 and empty; in the third column precision, scale
    // and identity were omitted too.
    EXPECT_EQ(product.columns[0], (ColumnSchema{"id", "int", 4, 10, 0, true, ""}));
    EXPECT_EQ(product.columns[1], (ColumnSchema{"price", "numeric", 5, 9, 2, false, "((0))"}));
    EXPECT_EQ(product.columns[2], (ColumnSchema{"notes", "varchar", -1, 0, 0, false, ""}));
    ASSERT_EQ(pubs.procedures.size(), 1u);
    EXPECT_EQ(pubs.procedures[0],
              (ProcedureSchema{"zk_Product_SELECT", "dbo", "CREATE PROCEDURE x"}));
    const DatabaseSchema& strict = snapshot.databases[1];
    EXPECT_TRUE(strict.caseSensitive);
    EXPECT_FALSE(strict.canCreateProcedures);
    EXPECT_FALSE(strict.canAlterProcedures);
    // "tables" may be left out altogether and gives an empty list, unlike "columns", which a table
    // must have.
    EXPECT_TRUE(strict.tables.empty());
}

// One text that Parse must refuse. The parts are searched for independently of each other, so a
// case can pin the position and the reason while leaving the wording between them free.
struct RefusalCase {
    const char* what;
    std::string text;
    std::vector<std::string> parts;  // every one must appear in the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

// The parameter is a whole text, and PrintTo keeps it out of the test listing; some of these texts
// run to 100,000 nested brackets.
class SnapshotRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(SnapshotRefusalTest, NamesFileAndPositionAndFault) {
    const RefusalCase& c = GetParam();
    const std::string message = RefusalOf(c.text);
    // An empty message means that Parse took the text. Stopping here gives one clear failure in
    // place of a failure for every missing part.
    ASSERT_FALSE(message.empty()) << "accepted: " << c.text;
    EXPECT_EQ(message.rfind("fixture.json: ", 0), 0u) << message;
    for (const std::string& part : c.parts) {
        EXPECT_NE(message.find(part), std::string::npos) << "'" << part << "' not in: " << message;
    }
}

// Lines and columns count from 1. In the first case two spaces, the quoted member, a colon, a
// space, the bracket and another space fill 17 columns, so the stray brace is at 18. In the second
// the x is the ninth character, although two letters of two bytes would make it byte 11. The text
// with a NUL states its length of 17, because a literal taken as a C string would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SnapshotRefusalTest,
    testing::Values(
        RefusalCase{"syntax error on line 3",
                    "{\n  \"format\": \"varnel-schema/1\",\n  \"databases\": [ } ]\n}",
                    {"line 3, column 18", "not valid JSON"}},
        RefusalCase{"column counts characters, not bytes",
                    "{\"f\u00f6\u00f6\": x}",
                    {"line 1, column 9", "not valid JSON"}},
        RefusalCase{"empty file", "", {"line 1, column 1", "not valid JSON"}},
        // Faults the library reports apart from syntax errors, or from deeper inside it.
        RefusalCase{"number beyond double range",
                    "1e999",
                    {"line 1, column 1", "not valid JSON", "number overflow"}},
        RefusalCase{"negative number beyond double range in a member",
                    "{\"format\": \"varnel-schema/1\",\n \"x\": -1e400}",
                    {"line 2, column 7", "not valid JSON", "number overflow"}},
        RefusalCase{"column length beyond double range",
                    WithColumn(R"({"name": "a", "type": "int", "length": 2e308})"),
                    {"line 1, column ", "not valid JSON", "number overflow"}},
        RefusalCase{"string not UTF-8",
                    "{\"format\": \"varnel-\xff\"}",
                    {"line 1, column 20", "not valid JSON", "UTF-8"}},
        RefusalCase{"lone surrogate escape",
                    R"({"format": "\udc00"})",
                    {"line 1, column ", "not valid JSON", "surrogate"}},
        RefusalCase{"NUL byte in a string",
                    std::string("{\"format\": \"a\0b\"}", 17),
                    {"line 1, column ", "not valid JSON"}},
        RefusalCase{"member given twice in a wide object",
                    [] {
                        // Writes m0 to m39 behind "format" and then m7 once more. The repeat comes
                        // 32 members after its first use and in an object of more than 40, so
                        // noticing it cannot depend on the two being neighbours or on the object
                        // being small.
                        std::string text = R"({"format": "varnel-schema/1")";
                        for (int m = 0; m < 40; ++m) {
                            text += ", \"m" + std::to_string(m) + "\": 1";
                        }
                        return text + R"(, "m7": 2})";
                    }(),
                    {"fixture.json: m7: given twice"}},
        RefusalCase{"member given twice deep in a wide list",
                    WithColumn(R"({"name": "a", "type": "int"}, {"name": "b", "type": "int",
                        "length": 1, "precision": 1, "scale": 0, "identity": false,
                        "default": "", "name": "c"})"),
                    {"databases[0].tables[0].columns[2].name: given twice"}},
        // Nesting is bounded, so that a file of brackets cannot take memory in their number;
        // the bound lies far below what a snapshot needs (7 levels) and above what it names.
        RefusalCase{"lists nested to the bound are read, and refused as the wrong kind",
                    WithNestedName(25),
                    {"fixture.json: databases[0].tables[0].columns[1].name: must be a string, "
                     "not a list"}},
        RefusalCase{"lists nested past the bound",
                    WithNestedName(26),
                    {"fixture.json: databases[0].tables[0].columns[1].name" + Repeated("[0]", 25) +
                     ": nested deeper than 32 lists and objects"}},
        RefusalCase{"lists nested deep and left unclosed",
                    R"({"format": "varnel-schema/1", "databases": [)" + std::string(100000, '['),
                    {"fixture.json: databases" + Repeated("[0]", 31) +
                     ": nested deeper than 32 lists and objects"}},
        RefusalCase{
            "objects nested deep and left unclosed",
            R"({"format": "varnel-schema/1", "x": )" + Repeated(R"({"a": )", 100000),
            {"fixture.json: x" + Repeated(".a", 31) + ": nested deeper than 32 lists and objects"}},
        RefusalCase{
            "a top level of nothing but brackets",
            std::string(100000, '['),
            {"fixture.json: " + Repeated("[0]", 32) + ": nested deeper than 32 lists and objects"}},
        RefusalCase{"member given twice below the bound keeps its message",
                    R"({"format": "varnel-schema/1", "x": )" + Repeated(R"({"a": )", 30) +
                        R"({"b": 1, "b": 2})" + std::string(30, '}') + "}",
                    {"fixture.json: x" + Repeated(".a", 30) + ".b: given twice"}},
        RefusalCase{"top level not an object", "[]", {"the top level", "must be an object"}},
        RefusalCase{"format missing", R"({"databases": []})", {"format: missing"}},
        RefusalCase{"format unknown",
                    R"({"format": "varnel-schema/2"})",
                    {"format: \"varnel-schema/2\"", "varnel-schema/1"}},
        RefusalCase{"unknown top member",
                    R"({"format": "varnel-schema/1", "database": []})",
                    {"database: unknown member"}},
        RefusalCase{"unknown column member",
                    WithColumn(R"({"name": "a", "type": "int", "lenght": 4})"),
                    {"databases[0].tables[0].columns[1].lenght: unknown member"}},
        RefusalCase{"column type missing",
                    WithColumn(R"({"name": "a"})"),
                    {"databases[0].tables[0].columns[1].type: missing"}},
        RefusalCase{"column name missing",
                    WithColumn(R"({"type": "int"})"),
                    {"databases[0].tables[0].columns[1].name: missing"}},
        RefusalCase{"length of the wrong kind",
                    WithColumn(R"({"name": "a", "type": "int", "length": "4"})"),
                    {"columns[1].length: must be a whole number"}},
        RefusalCase{"length not whole",
                    WithColumn(R"({"name": "a", "type": "int", "length": 4.5})"),
                    {"columns[1].length: must be a whole number"}},
        RefusalCase{"length beyond 32 bits",
                    WithColumn(R"({"name": "a", "type": "int", "length": 2147483648})"),
                    {"columns[1].length: must be a whole number"}},
        RefusalCase{"length below -1",
                    WithColumn(R"({"name": "a", "type": "int", "length": -2})"),
                    {"columns[1].length: must be -1"}},
        RefusalCase{"identity of the wrong kind",
                    WithColumn(R"({"name": "a", "type": "int", "identity": 1})"),
                    {"columns[1].identity: must be true or false"}},
        RefusalCase{"default with batches of its own",
                    WithColumn(R"({"name": "a", "type": "int",
                        "default": "(0)\r\nGO\r\nDROP TABLE dbo.authors\r\nGO\r\n"})"),
                    {"databases[0].tables[0].columns[1].default: must be one parenthesised "
                     "expression",
                     "line 2"}},
        RefusalCase{"default followed by a statement",
                    WithColumn(R"({"name": "a", "type": "int", "default": "(0); SELECT 1"})"),
                    {"columns[1].default: ", "text follows its closing parenthesis"}},
        RefusalCase{"type that is no base type",
                    WithColumn(R"({"name": "a", "type": "foo"})"),
                    {"databases[0].tables[0].columns[1].type: \"foo\" is not a SQL Server base "
                     "type"}},
        RefusalCase{"alias type for its base type",
                    WithColumn(R"({"name": "a", "type": "sysname"})"),
                    {"columns[1].type: \"sysname\" is an alias type", "\"nvarchar\""}},
        RefusalCase{"rowversion for timestamp",
                    WithColumn(R"({"name": "a", "type": "rowversion"})"),
                    {"columns[1].type: \"rowversion\"", "\"timestamp\""}},
        RefusalCase{"type with its length",
                    WithColumn(R"j({"name": "a", "type": "varchar(10)"})j"),
                    {"columns[1].type: \"varchar(10)\" is not"}},
        RefusalCase{"computed of the wrong kind",
                    WithColumn(R"({"name": "a", "type": "int", "computed": "yes"})"),
                    {"columns[1].computed: must be true or false"}},
        RefusalCase{"generatedAlways of the wrong kind",
                    WithColumn(R"({"name": "a", "type": "int", "generatedAlways": 1})"),
                    {"columns[1].generatedAlways: must be true or false"}},
        RefusalCase{"member given twice",
                    WithColumn(R"({"name": "a", "type": "int", "type": "varchar"})"),
                    {"databases[0].tables[0].columns[1].type: given twice"}},
        RefusalCase{"column twice by case rule",
                    WithColumn(R"({"name": "ID", "type": "int"})"),
                    {"databases[0].tables[0].columns[1].name", "already columns[0]"}},
        RefusalCase{"first name repeated in column order",
                    WithColumn(R"({"name": "b", "type": "int"}, {"name": "a", "type": "int"},
                        {"name": "B", "type": "int"}, {"name": "A", "type": "int"})"),
                    {"databases[0].tables[0].columns[3].name: column 'B' is already columns[1]"}},
        RefusalCase{"two identity columns",
                    Replaced(WithColumn(R"({"name": "a", "type": "int", "identity": true})"),
                             R"("length": 4})", R"("length": 4, "identity": true})"),
                    {"columns[1].identity", "already has the identity column 'id'"}},
        RefusalCase{"key names no column",
                    WithColumn(R"({"name": "a", "type": "int"})", R"(, "primaryKey": ["id", "b"])"),
                    {"databases[0].tables[0].primaryKey[1]", "no column 'b'"}},
        RefusalCase{
            "key member twice",
            WithColumn(R"({"name": "a", "type": "int"})", R"(, "primaryKey": ["id", "ID"])"),
            {"primaryKey[1]", "named twice"}},
        RefusalCase{"long key member twice",
                    WithLongKeyHaving(45, "c99"),
                    {"databases[0].tables[0].primaryKey[45]: column 'c99' is named twice"}},
        RefusalCase{"long key names no column before a member twice",
                    [] {
                        // This key has two faults. Position 50 held "C49" and now repeats column
                        // c99, which is already at position 0; position 39 held "C60" and now
                        // names a column that does not exist. The message has to name position 39,
                        // so the fault that comes first in the key is reported, whatever its kind.
                        std::string text = WithLongKeyHaving(50, "c99");
                        return Replaced(text, "\"C60\"", "\"c100\"");
                    }(),
                    {"primaryKey[39]: the table has no column 'c100'"}},
        RefusalCase{"key not a list of names",
                    WithColumn(R"({"name": "a", "type": "int"})", R"(, "primaryKey": [1])"),
                    {"primaryKey[0]: must be a column name"}},
        RefusalCase{
            "table without columns",
            R"({"format": "varnel-schema/1", "databases": [{"name": "d", "tables": [{"name": "T"}]}]})",
            {"databases[0].tables[0].columns: missing"}},
        RefusalCase{
            "table with an empty column list",
            R"({"format": "varnel-schema/1", "databases": [{"name": "d", "tables": [{"name": "T", "columns": []}]}]})",
            {"databases[0].tables[0].columns: a table has at least one column"}},
        RefusalCase{"empty table name",
                    Replaced(WithColumn(R"({"name": "a", "type": "int"})"), R"("name": "T")",
                             R"("name": "")"),
                    {"databases[0].tables[0].name: must not be empty"}},
        RefusalCase{"tables not a list",
                    R"({"format": "varnel-schema/1", "databases": [{"name": "d", "tables": {}}]})",
                    {"databases[0].tables: must be a list"}},
        RefusalCase{"two tables named alike",
                    R"({"format": "varnel-schema/1", "databases": [{"name": "d", "tables": [
                        {"name": "T", "columns": [{"name": "a", "type": "int"}]},
                        {"name": "t", "columns": [{"name": "a", "type": "int"}]}]}]})",
                    {"databases[0].tables[1].name", "already tables[0]"}},
        RefusalCase{"procedure named like a table",
                    R"({"format": "varnel-schema/1", "databases": [{"name": "d",
                        "tables": [{"name": "T", "columns": [{"name": "a", "type": "int"}]}],
                        "procedures": [{"name": "T", "text": "CREATE PROCEDURE T AS"}]}]})",
                    {"databases[0].procedures[0].name", "taken by tables[0]"}},
        RefusalCase{"procedure text missing",
                    R"({"format": "varnel-schema/1", "databases": [{"name": "d",
                        "procedures": [{"name": "p"}]}]})",
                    {"databases[0].procedures[0].text: missing"}},
        // A name that could end its line of the script, where sqlcmd would read what follows
        // as a batch or command of its own.
        RefusalCase{"column name with CR LF and GO",
                    WithColumn(R"({"name": "a\r\nGO\r\nDROP TABLE dbo.victim --", "type": "int"})"),
                    {"databases[0].tables[0].columns[1].name: holds a control character (\\u000D)",
                     "no name in a script may hold"}},
        RefusalCase{"table name with LF",
                    Replaced(WithColumn(R"({"name": "a", "type": "int"})"), R"("name": "T")",
                             R"("name": "T\nGO")"),
                    {"databases[0].tables[0].name: holds a control character (\\u000A)"}},
        RefusalCase{"owner with NUL",
                    WithColumn(R"({"name": "a", "type": "int"})", R"(, "owner": "o\u0000x")"),
                    {"databases[0].tables[0].owner: holds a control character (\\u0000)"}},
        RefusalCase{"role with CR LF",
                    WithColumn(R"({"name": "a", "type": "int"})", "",
                               R"(, "roles": ["app", "a\r\nGO\r\nDROP TABLE dbo.T1 --"])"),
                    {"databases[0].roles[1]: holds a control character (\\u000D)"}},
        RefusalCase{"database name with a tab",
                    R"({"format": "varnel-schema/1", "databases": [{"name": "pu\tbs"}]})",
                    {"databases[0].name: holds a control character (\\u0009)"}},
        RefusalCase{"column name with DEL",
                    WithColumn("{\"name\": \"a\x7F\", \"type\": \"int\"}"),
                    {"columns[1].name: holds a control character (\\u007F)"}},
        RefusalCase{"column name with NEL",
                    WithColumn(R"({"name": "a\u0085b", "type": "int"})"),
                    {"columns[1].name: holds a control character (\\u0085)"}},
        RefusalCase{"column name with a line separator",
                    WithColumn("{\"name\": \"a\xE2\x80\xA8\", \"type\": \"int\"}"),
                    {"columns[1].name: holds a control character (\\u2028)"}},
        RefusalCase{
            "two databases named alike",
            R"({"format": "varnel-schema/1", "databases": [{"name": "pubs"}, {"name": "PUBS"}]})",
            {"databases[1].name", "already databases[0]"}}),
    [](const testing::TestParamInfo<RefusalCase>& info) {
        // The labels contain spaces, commas and other signs that GoogleTest does not take in a
        // test name, so each becomes an underscore. Two labels that differ only in such signs
        // would then clash, and names within a suite must be unique. The cast keeps isalnum from
        // getting a negative value.
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(SnapshotFileTest, BaseTypesAreAcceptedInAnyLetterCase) {
    // The server reads type names regardless of case; the builders write them as given.
    for (const char* type : {"int", "Numeric", "DATETIME2", "timestamp", "geography", "xml",
                             "sql_variant", "uniqueidentifier"}) {
        // An empty refusal means accepted. The message prints the type, because one loop covers
        // eight of them and the compared strings alone would not tell which one failed.
        EXPECT_EQ(RefusalOf(WithColumn(std::string(R"({"name": "a", "type": ")") + type + "\"}")),
                  "")
            << type;
    }
}

TEST(SnapshotFileTest, ColumnsTheServerFillsAreMarkedOnlyWhereTheyAre) {
    // WithColumn takes two column objects here, so with its own "id" the table has three columns:
    // one with neither mark, one computed and one generated. Checking both marks on each column
    // shows that setting one does not set the other.
    const SchemaSnapshot snapshot =
        SnapshotFile::Parse(WithColumn(R"({"name": "total", "type": "money", "computed": true},
                      {"name": "since", "type": "datetime2", "generatedAlways": true})"),
                            "fixture.json");
    const auto& columns = snapshot.databases[0].tables[0].columns;
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_FALSE(columns[0].computed || columns[0].generatedAlways);
    EXPECT_TRUE(columns[1].computed);
    EXPECT_FALSE(columns[1].generatedAlways);
    EXPECT_TRUE(columns[2].generatedAlways);
    EXPECT_FALSE(columns[2].computed);

    // Written where true and only there, so tables without such columns keep their text.
    const std::string text = SnapshotFile::Format(snapshot);
    // The searched text runs up to the closing brace of the column, which proves that nothing
    // follows "computed", such as a generatedAlways that is false. It also shows that an omitted
    // length is written out as 0.
    EXPECT_NE(text.find(R"("name": "total", "type": "money", "length": 0, "computed": true })"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            R"("name": "since", "type": "datetime2", "length": 0, "generatedAlways": true })"),
        std::string::npos)
        << text;
    const std::string plain = SnapshotFile::Format(SnapshotFile::Parse(
        WithColumn(R"({"name": "a", "type": "int", "computed": false})"), "fixture.json"));
    // A flag given as false and a flag left out must lead to the same text. The snapshot does not
    // remember which of the two the file said, so writing it back drops the redundant member.
    EXPECT_EQ(plain, SnapshotFile::Format(SnapshotFile::Parse(
                         WithColumn(R"({"name": "a", "type": "int"})"), "fixture.json")));
    // Checked separately, since the comparison above would also hold if both texts contained the
    // word.
    EXPECT_EQ(plain.find("computed"), std::string::npos);
    EXPECT_EQ(plain.find("generatedAlways"), std::string::npos);
}

// Everything here looks like a repeat and is none. T and t differ on a case-sensitive database, as
// do the columns a and A. The second T belongs to sales, and the procedure T to the owner `other`,
// where no table of that name stands in its way. Without caseSensitive the two columns alone would
// have the text refused.
TEST(SnapshotFileTest, SameNamesAreAcceptedWhereTheRulesAllowThem) {
    // Different schemas, and letter case on a case-sensitive database, keep names apart.
    EXPECT_EQ(RefusalOf(R"({"format": "varnel-schema/1", "databases": [{"name": "d",
        "caseSensitive": true,
        "tables": [{"name": "T", "columns": [{"name": "a", "type": "int"}, {"name": "A", "type": "int"}]},
                   {"name": "t", "columns": [{"name": "a", "type": "int"}]},
                   {"name": "T", "owner": "sales", "columns": [{"name": "a", "type": "int"}]}],
        "procedures": [{"name": "T", "owner": "other", "text": "x"}]}]})"),
              "");
}

// Gives members values other than their defaults wherever a round trip could lose them: a member
// that Format left out or Parse ignored would come back as its default and make the snapshots
// differ. A new member of the schema needs such a value here to be covered by the tests that
// compare with Sample().
SchemaSnapshot Sample() {
    DatabaseSchema database;
    database.name = "pubs";
    database.caseSensitive = true;
    database.canAlterProcedures = false;
    database.createOrAlter = false;
    // A letter outside ASCII and quotes inside a role name, so that both the encoding and the
    // escaping of strings are exercised.
    database.roles = {"app", "r\u00f4le \"x\""};
    TableSchema table;
    table.name = "Order Details";
    table.owner = "sales";
    table.systemObject = true;
    // The key is in the opposite order to the columns, which are "order" and then "line". The
    // order of a key is part of the snapshot, and a round trip that rebuilt it from the columns
    // would be caught.
    table.primaryKey = {"line", "order"};
    table.columns = {{"order", "int", 4, 10, 0, true, ""},
                     {"line", "smallint", 2, 5, 0, false, "((1))"},
                     {"note \"quoted\"", "nvarchar", -1, 0, 0, false, "(N'\u00e9t\u00e9')"}};
    ColumnSchema total{"total", "money", 8, 19, 4, false, ""};
    // Set by name, because the braced list above stops at the default text and leaves the two
    // marks at their initial values.
    total.computed = true;
    ColumnSchema since{"since", "datetime2", 8, 27, 7, false, ""};
    since.generatedAlways = true;
    // The second table has an empty primary key and a marked column of either kind. It also makes
    // the list two long, and the duplicate table in the last test gets its index, 2, from that.
    database.tables = {
        table,
        TableSchema{
            "Empty Key", "dbo", false, {}, {{"x", "bit", 1, 0, 0, false, ""}, total, since}}};
    // Carriage returns, line feeds and a tab must survive as they are. Names may not hold such
    // characters, but the text of a procedure may.
    database.procedures = {
        {"zk_x", "dbo", "CREATE PROCEDURE [zk_x]\r\n\r\nAS\r\nSELECT 1\t-- tab"}};
    // A database with nothing but a name, which has to come back with its defaults and empty
    // lists.
    DatabaseSchema second;
    second.name = "second";
    return SchemaSnapshot{{database, second}};
}

// Narrow and wide tables take different ways to their key members and repeated names.
TEST(SnapshotFileTest, KeyMembersAndRepeatedNamesAreFoundInNarrowAndWideTables) {
    // The widths 64 and 65 stand next to each other so that a difference between the two ways
    // shows at neighbouring sizes; 3 and 300 lie well to either side. The expected messages are
    // the same for all four, apart from the index of the last column.
    for (const std::size_t width :
         {std::size_t{3}, std::size_t{64}, std::size_t{65}, std::size_t{300}}) {
        // Builds a table of the given width with the key passed in. With `repeatFirst` the last
        // column is renamed "C0", which equals "c0" only under the rule that ignores case. The
        // name is therefore found as a repeat only by a search that folds letters, and the two are
        // as far apart as the table allows.
        const auto snapshot = [width](std::vector<std::string> key, bool repeatFirst) {
            TableSchema table;
            table.name = "T";
            for (std::size_t c = 0; c < width; ++c) {
                table.columns.push_back({"c" + std::to_string(c), "int", 4, 10, 0, false, ""});
            }
            if (repeatFirst) {
                table.columns.back().name = "C0";
            }
            table.primaryKey = std::move(key);
            DatabaseSchema database;
            database.name = "d";
            database.tables = {table};
            return SchemaSnapshot{{database}};
        };
        // The name of the last column in the other letter case, "C2" at width 3 and "C299" at
        // width 300. Together with "c0" it gives a key that touches both ends of the table, in
        // reverse order.
        const std::string last = "C" + std::to_string(width - 1);
        EXPECT_NO_THROW(CheckSchemaSnapshot(snapshot({last, "c0"}, false))) << width;
        // Calls the check without a file, so the descriptions start with the path of the member.
        // An accepted snapshot gives the word "accepted", which then shows up in the failed
        // comparison.
        const auto refusal = [](const SchemaSnapshot& refused) {
            try {
                CheckSchemaSnapshot(refused);
            } catch (const platform::Error& error) {
                return error.Description();
            }
            return std::string("accepted");
        };
        // The first member is a real column, so the fault is at index 1. That shows that the index
        // counts within the key and that a valid member before it does not stop the search.
        EXPECT_EQ(refusal(snapshot({"c1", "missing"}, false)),
                  "databases[0].tables[0].primaryKey[1]: the table has no column 'missing'")
            << width;
        EXPECT_EQ(refusal(snapshot({}, true)),
                  "databases[0].tables[0].columns[" + std::to_string(width - 1) +
                      "].name: column 'C0' is already columns[0] of the table")
            << width;
    }
}

TEST(SnapshotFileTest, FormatThenParseGivesTheSameSnapshot) {
    const SchemaSnapshot sample = Sample();
    const std::string text = SnapshotFile::Format(sample);
    // Compares whole snapshots, so a value lost or changed on either way fails here. The next
    // check compares texts instead and would catch a format that varies between runs even though
    // its meaning stays the same.
    EXPECT_EQ(SnapshotFile::Parse(text, "round.json"), sample);
    // Stable: the same snapshot always gives the same text, members in the format's order.
    EXPECT_EQ(SnapshotFile::Format(SnapshotFile::Parse(text, "round.json")), text);
    // find gives the first occurrence, so these compare where the members of the first database
    // begin. The comparisons also depend on the names being present: a missing one gives npos, the
    // largest position, which would satisfy the test if it stood on the right.
    EXPECT_LT(text.find("\"format\""), text.find("\"databases\""));
    EXPECT_LT(text.find("\"caseSensitive\""), text.find("\"tables\""));
    EXPECT_LT(text.find("\"tables\""), text.find("\"procedures\""));
}

TEST(SnapshotFileTest, ServerAndRoleMembersAreWrittenOnlyWhereTheySaySomething) {
    // A file without them means a server with CREATE OR ALTER and only the role public, and
    // keeps its text when written back.
    DatabaseSchema pubs;
    pubs.name = "pubs";
    // Both members still have their default values here, true and an empty list, and neither may
    // appear in the text.
    const std::string plain = SnapshotFile::Format(SchemaSnapshot{{pubs}});
    EXPECT_EQ(plain.find("createOrAlter"), std::string::npos);
    EXPECT_EQ(plain.find("roles"), std::string::npos);
    const SchemaSnapshot parsed = SnapshotFile::Parse(plain, "plain.json");
    // Reading the plain text must restore what was left out. Omitting a member is only right as
    // long as the reader's default equals the value for which the writer omits it.
    EXPECT_TRUE(parsed.databases.at(0).createOrAlter);
    EXPECT_TRUE(parsed.databases.at(0).roles.empty());
    const SchemaSnapshot sample = Sample();
    const std::string text = SnapshotFile::Format(sample);
    EXPECT_NE(text.find("\"createOrAlter\": false"), std::string::npos) << text;
    EXPECT_NE(text.find("\"roles\": [\"app\", \"r\u00f4le \\\"x\\\"\"]"), std::string::npos)
        << text;
    // Compares the complete message, file name included. An empty string and a number are refused
    // with the same requirement but a different ending, and the index names the entry in the list.
    EXPECT_EQ(RefusalOf(WithColumn(R"({"name": "c", "type": "int"})", "", R"(, "roles": [""])")),
              "fixture.json: databases[0].roles[0]: must be a role name, not empty");
    EXPECT_EQ(RefusalOf(WithColumn(R"({"name": "c", "type": "int"})", "", R"(, "roles": [1])")),
              "fixture.json: databases[0].roles[0]: must be a role name, not a number");
}

TEST(SnapshotFileTest, FormatRefusesTextThatIsNotUtf8) {
    SchemaSnapshot sample = Sample();
    // The byte 0xFF cannot occur in UTF-8. The space after it also matters to the C++ source: a
    // hexadecimal escape takes in as many digits as follow, so a "b" directly behind it would
    // become part of the number.
    sample.databases[0].procedures[0].text = "bad \xff byte";
    EXPECT_THROW(SnapshotFile::Format(sample), platform::Error);
}

class SnapshotFileOnDiskTest : public testing::Test {
protected:
    // Declared before the reference below on purpose. Members are initialised in the order of
    // their declaration, and directory_ is bound to the path inside this object, which therefore
    // has to exist first.
    testsupport::TemporaryDirectory temporary_{"snapshot-test"};
    const std::filesystem::path& directory_ = temporary_.Path();
};

TEST_F(SnapshotFileOnDiskTest, WriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const std::string path = (directory_ / "pubs.json").string();
    // The file has to exist beforehand, since there must be old content to replace and permissions
    // to keep. The mode 0640 is set explicitly, so the result does not depend on the umask of the
    // process that runs the test.
    AtomicFile::Write(path, "old");
    ::chmod(path.c_str(), 0640);
    SnapshotFile::Write(Sample(), path);
    // Reads the file back in full. Remains of the old content, or a text cut short, would either
    // fail to parse or give a different snapshot.
    EXPECT_EQ(SnapshotFile::Read(path), Sample());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the bits for the file's type, which st_mode carries along with the
    // permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the existing file's permissions are kept";
    // One entry is the target itself. A second one would be a temporary file left behind by the
    // write.
    EXPECT_EQ(temporary_.Entries(), 1);
}

TEST_F(SnapshotFileOnDiskTest, FileFaultsNameThePath) {
    const std::string missing = (directory_ / "none.json").string();
    // The folder "no" is not created, so the write has nowhere to put its file and must fail
    // without creating the folder on its own.
    const std::string intoMissingFolder = (directory_ / "no" / "such.json").string();
    try {
        SnapshotFile::Read(missing);
        FAIL() << "read a missing file";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.Description().find(missing), std::string::npos);
    }
    try {
        SnapshotFile::Write(Sample(), intoMissingFolder);
        FAIL() << "wrote into a missing folder";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.Description().find(intoMissingFolder), std::string::npos);
    }
    // The path that was missing above now gets a file, so the next read opens it and fails on its
    // content. Here "format" is a number and not the expected string.
    AtomicFile::Write(missing, "{\"format\": 1}");
    try {
        SnapshotFile::Read(missing);
        FAIL() << "accepted a wrong format";
    } catch (const platform::Error& error) {
        // Here the path stands at the very beginning, followed by the member at fault, whereas the
        // faults of opening and writing above only have to contain the path somewhere.
        EXPECT_EQ(error.Description().rfind(missing + ": format: ", 0), 0u) << error.Description();
    }
}

TEST_F(SnapshotFileOnDiskTest, CatalogueReadFromAFileHoldsItsSnapshotAndItsRefusalsNameTheFile) {
    const std::string path = (directory_ / "pubs.json").string();
    SnapshotFile::Write(Sample(), path);
    // Read joins the steps that other tests take one by one, from the file to a checked catalogue.
    // Nothing has been added or altered, so Schema() must equal what was written.
    EXPECT_EQ(SnapshotDatabases::Read(path)->Schema(), Sample());

    // Only the check of the snapshot's rules finds this fault, and it names the file.
    SchemaSnapshot twice = Sample();
    // Sample() has two tables, so the copy of the first lands at index 2, the index in the
    // expected message. Format writes the repeated table without complaint, which is what allows
    // the faulty file to be made this way.
    twice.databases[0].tables.push_back(twice.databases[0].tables[0]);
    AtomicFile::Write(path, SnapshotFile::Format(twice));
    try {
        SnapshotDatabases::Read(path);
        FAIL() << "accepted a table named twice";
    } catch (const platform::Error& error) {
        // The message starts with the path of the file and then the member. A fault in the rules
        // is thus reported in the same form as a fault in the JSON, and a caller can show either
        // as it is.
        EXPECT_EQ(error.Description().rfind(path + ": databases[0].tables[2].name: ", 0), 0u)
            << error.Description();
    }
}

}  // namespace
}  // namespace varnel::snapshot
