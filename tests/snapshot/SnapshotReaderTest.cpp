// The quick reader against the document reader: on every text it takes, it must give the very
// snapshot that the document reader gives, and it must turn down every text that the document
// reader refuses (whose message then comes from that reader alone).

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "generator/snapshot/SnapshotDocumentReader.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotReader.h"
#include "platform/Error.h"

namespace {

using namespace varnel::snapshot;

// One text and the verdict the document reader must give on it. Adding a check means adding a row
// to the list below, since the test body handles good and bad texts alike.
struct ReaderCase {
    // Used twice: it labels every failure message, and it becomes the test's name once the
    // characters that a name may not hold are replaced, so two rows must not share it.
    const char* what;
    std::string text;
    // True when the text must be read, false when it must be refused. The test does not check
    // which refusal came, so a bad text with a second flaw could pass for the wrong reason; keep
    // the rest of each bad text valid.
    bool good;
};

// Builds a whole document around one column, with room for extra members in the table and the
// database. Those extras follow a "name" member directly, so each must start with its own comma:
// passing , "roles": [] as database gives {"name": "d", "roles": [], "tables": ...}. The "cut off"
// row keeps the first 60 characters of this text, which end just after the "t that opens the key
// "tables"; changing the text before that point moves the cut.
std::string Wrapped(const std::string& column, const std::string& table = "",
                    const std::string& database = "") {
    return R"j({"format": "varnel-schema/1", "databases": [{"name": "d")j" + database +
           R"j(, "tables": [{"name": "t")j" + table + R"j(, "columns": [)j" + column + "]}]}]}";
}

// A valid column for the rows that test members of the database, so that a refusal there cannot
// come from the column. Both members are needed: the row that leaves out "type" expects a refusal.
const std::string kColumn = R"j({"name": "a", "type": "int"})j";

class SnapshotReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(SnapshotReaderTest, TakesWhatTheDocumentReaderTakesAndGivesTheSameSnapshot) {
    const ReaderCase& c = GetParam();
    // An empty result is how the quick reader turns a text down; it gives no reason, which is why
    // the refusal is taken from the other reader below.
    const std::optional<SchemaSnapshot> quick = SnapshotReader::Read(c.text);
    std::optional<SchemaSnapshot> thorough;
    std::string refusal;
    // The document reader refuses by throwing, so on a bad text thorough stays empty and refusal
    // holds the message to compare with later.
    try {
        thorough = SnapshotDocumentReader::Read(c.text, "f.json");
    } catch (const platform::Error& error) {
        refusal = error.Description();
    }
    // The row's own verdict is checked first, so that two readers wrong in the same way do not
    // pass by agreeing. A failure leaves the test here, which also makes it certain that thorough
    // holds a value wherever it is dereferenced below.
    ASSERT_EQ(thorough.has_value(), c.good) << c.what << ": " << refusal;
    if (c.good) {
        // Fatal, because the next check dereferences quick. Turning a good text down is a failure
        // here even though no wrong snapshot results.
        ASSERT_TRUE(quick.has_value()) << c.what << ": the quick pass turned a good file down";
        EXPECT_EQ(*quick, *thorough) << c.what;
        // The entry point that takes the same text and name must give the same snapshot too.
        EXPECT_EQ(SnapshotFile::Parse(c.text, "f.json"), *thorough) << c.what;
    } else {
        EXPECT_FALSE(quick.has_value()) << c.what << ": the quick pass took " << refusal;
        try {
            // Must throw; the line after it is reached only when the text was accepted.
            SnapshotFile::Parse(c.text, "f.json");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const platform::Error& error) {
            // Both calls were given the name "f.json", so a description that quotes it still
            // matches.
            EXPECT_EQ(error.Description(), refusal) << c.what;
        }
    }
}

// Limits come in pairs where they can: length 2147483647 is read and 2147483648 refused. Raw
// literals pass backslashes on to the reader, while rows that need real bytes, such as malformed
// UTF-8, use ordinary literals.
INSTANTIATE_TEST_SUITE_P(
    Texts, SnapshotReaderTest,
    testing::Values(
        ReaderCase{"smallest file", R"j({"format": "varnel-schema/1"})j", true},
        ReaderCase{"no databases", R"j({"databases": [], "format": "varnel-schema/1"})j", true},
        ReaderCase{"byte order mark and white space",
                   "\xEF\xBB\xBF \t\r\n{\"format\"\n:\r\"varnel-schema/1\" } \n", true},
        ReaderCase{"every member given",
                   Wrapped(R"j({"name": "a", "type": "NUMERIC", "length": -1, "precision": 18,
                       "scale": -0, "identity": true, "default": "((0))", "computed": false,
                       "generatedAlways": true})j",
                           R"j(, "owner": "o", "systemObject": true, "primaryKey": ["a"])j",
                           R"j(, "caseSensitive": true, "canCreateProcedures": false,
                       "canAlterProcedures": false, "procedures": [
                       {"name": "p", "owner": "o", "text": "x"}])j"),
                   true},
        ReaderCase{
            "server and role members",
            Wrapped(kColumn, "",
                    R"j(, "createOrAlter": false, "roles": ["app", "r\u00f4le \"x\"", "public"])j"),
            true},
        ReaderCase{"no roles", Wrapped(kColumn, "", R"j(, "roles": [], "createOrAlter": true)j"),
                   true},
        ReaderCase{"escapes in keys and values",
                   Wrapped(R"j({"n\u0061me": "a\"\\\/\u00e9\ud83d\ude00", "type": "int"})j"), true},
        // No name may hold a control character, but a procedure's text may.
        ReaderCase{
            "control escapes in a procedure text",
            Wrapped(kColumn, "",
                    R"j(, "procedures": [{"name": "p", "text": "\b\f\n\r\t\u0000\u001f"}])j"),
            true},
        ReaderCase{"text beyond ASCII",
                   Wrapped("{\"name\": \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", \"type\": "
                           "\"int\"}"),
                   true},
        ReaderCase{"largest length",
                   Wrapped(R"j({"name": "a", "type": "int", "length": 2147483647})j"), true},
        // Refused by the document reader, so they must be turned down here.
        ReaderCase{"empty text", "", false},
        ReaderCase{"bad byte order mark", "\xEF\xBB{\"format\": \"varnel-schema/1\"}", false},
        ReaderCase{"format missing", R"j({"databases": []})j", false},
        ReaderCase{"format wrong", R"j({"format": "varnel-schema/2"})j", false},
        ReaderCase{"format given twice",
                   R"j({"format": "varnel-schema/1", "format": "varnel-schema/1"})j", false},
        ReaderCase{"unknown member", Wrapped(R"j({"name": "a", "type": "int", "x": 1})j"), false},
        ReaderCase{"member given twice through an escape",
                   Wrapped(R"j({"name": "a", "n\u0061me": "b", "type": "int"})j"), false},
        ReaderCase{"required member missing", Wrapped(R"j({"name": "a"})j"), false},
        ReaderCase{"table without columns",
                   R"j({"format": "varnel-schema/1", "databases": [{"name": "d",
                       "tables": [{"name": "t"}]}]})j",
                   false},
        ReaderCase{"alias type", Wrapped(R"j({"name": "a", "type": "sysname"})j"), false},
        ReaderCase{"default of two statements",
                   Wrapped(R"j({"name": "a", "type": "int", "default": "(0)\r\nGO\r\n"})j"), false},
        ReaderCase{"length too large",
                   Wrapped(R"j({"name": "a", "type": "int", "length": 2147483648})j"), false},
        ReaderCase{"length with a fraction",
                   Wrapped(R"j({"name": "a", "type": "int", "length": 4.0})j"), false},
        ReaderCase{"length with an exponent",
                   Wrapped(R"j({"name": "a", "type": "int", "length": 4e0})j"), false},
        ReaderCase{"length with a leading zero",
                   Wrapped(R"j({"name": "a", "type": "int", "length": 04})j"), false},
        ReaderCase{"empty role", Wrapped(kColumn, "", R"j(, "roles": ["app", ""])j"), false},
        ReaderCase{"number for a role", Wrapped(kColumn, "", R"j(, "roles": [1])j"), false},
        ReaderCase{"role names not in a list", Wrapped(kColumn, "", R"j(, "roles": "app")j"),
                   false},
        ReaderCase{"roles given twice", Wrapped(kColumn, "", R"j(, "roles": [], "roles": [])j"),
                   false},
        ReaderCase{"null for the server's flag",
                   Wrapped(kColumn, "", R"j(, "createOrAlter": null)j"), false},
        ReaderCase{"null for a flag",
                   Wrapped(R"j({"name": "a", "type": "int", "identity": null})j"), false},
        ReaderCase{"number for a name", Wrapped(R"j({"name": 1, "type": "int"})j"), false},
        ReaderCase{"list for a type", Wrapped(R"j({"name": "a", "type": ["int"]})j"), false},
        ReaderCase{"trailing comma", Wrapped(R"j({"name": "a", "type": "int",})j"), false},
        ReaderCase{"text after the object", R"j({"format": "varnel-schema/1"} x)j", false},
        ReaderCase{"two objects", R"j({"format": "varnel-schema/1"}{})j", false},
        ReaderCase{"literal run on",
                   Wrapped(R"j({"name": "a", "type": "int", "identity": truex})j"), false},
        ReaderCase{"control character in a string",
                   Wrapped("{\"name\": \"a\tb\", \"type\": \"int\"}"), false},
        ReaderCase{"malformed UTF-8", Wrapped("{\"name\": \"\xC3\", \"type\": \"int\"}"), false},
        ReaderCase{"overlong UTF-8", Wrapped("{\"name\": \"\xC0\xAF\", \"type\": \"int\"}"), false},
        ReaderCase{"encoded surrogate", Wrapped("{\"name\": \"\xED\xA0\x80\", \"type\": \"int\"}"),
                   false},
        ReaderCase{"lone high surrogate escape", Wrapped(R"j({"name": "\ud83d", "type": "int"})j"),
                   false},
        ReaderCase{"lone low surrogate escape", Wrapped(R"j({"name": "\ude00", "type": "int"})j"),
                   false},
        ReaderCase{"unknown escape", Wrapped(R"j({"name": "\x41", "type": "int"})j"), false},
        ReaderCase{"short unicode escape", Wrapped(R"j({"name": "\u41", "type": "int"})j"), false},
        ReaderCase{"cut off", Wrapped(kColumn).substr(0, 60), false},
        ReaderCase{"list where an object belongs", "[]", false}),
    [](const testing::TestParamInfo<ReaderCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name and requires
        // the names to be unique. "null for the server's flag" becomes null_for_the_server_s_flag,
        // so labels that differ only in punctuation would clash.
        std::string name;
        for (const char c : std::string(info.param.what)) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

}  // namespace
