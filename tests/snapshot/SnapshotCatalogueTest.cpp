/*
 * Runs the catalogue classes over small snapshots held in memory and checks that they answer, save
 * and refuse as a database server would. JSON text or structs become a SnapshotDatabases; a
 * SnapshotServer connected to it hands out databases, and these lead to tables, columns and stored
 * procedures. Adding or altering a procedure changes the shared catalogue, so its Schema() and a
 * second server over it show the result. A procedure gets its name, owner and text between New and
 * Add; after that the setters throw, and the text changes through Alter or AlterShared. Refusals
 * are compared by error number, the server's native number on a common base.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/Database.h"
#include "generator/catalogue/StoredProcedure.h"
#include "generator/catalogue/StoredProcedures.h"
#include "generator/catalogue/Table.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "platform/Error.h"

namespace varnel::snapshot {
namespace {

// Native numbers are expected as offsets from kServerErrorBase, so Server(911) stands for the base
// plus 911. The tests can then quote the server's own numbers and stay right if the base moves.
constexpr std::int32_t Server(std::int32_t native) {
    return platform::Error::kServerErrorBase + native;
}

// Two databases that differ only in their rules, each with a table T and procedures zk_T_SELECT
// (dbo) and zk_T_SELECT (sales).
std::shared_ptr<SnapshotDatabases> Catalogue(bool canCreate = true, bool canAlter = true) {
    // The text is built in pieces so that the two databases cannot drift apart: one loop body
    // writes both, and the flags for permissions go to both alike. Neither the first procedure nor
    // the tables name an owner, which leaves them to dbo.
    std::string text = R"({"format": "varnel-schema/1", "databases": [)";
    for (const char* name : {"Loose", "Strict"}) {
        // The delimiter `json` is needed on the long piece because the default "('x')" contains a
        // parenthesis followed by a quote, which would end a raw string without a delimiter.
        text += std::string(R"({"name": ")") + name + R"(", "caseSensitive": )" +
                (std::string(name) == "Strict" ? "true" : "false") +
                R"(, "canCreateProcedures": )" + (canCreate ? "true" : "false") +
                R"(, "canAlterProcedures": )" + (canAlter ? "true" : "false") + R"json(,
            "tables": [{"name": "T", "primaryKey": ["b", "a"], "columns": [
                {"name": "a", "type": "int", "length": 4},
                {"name": "b", "type": "char", "length": 3, "default": "('x')"},
                {"name": "c", "type": "varchar", "length": -1}]},
                       {"name": "NoKey", "columns": [{"name": "x", "type": "bit", "length": 1}]}],
            "procedures": [{"name": "zk_T_SELECT", "text": "CREATE PROCEDURE old"},
                           {"name": "zk_T_SELECT", "owner": "sales", "text": "CREATE PROCEDURE sales"}]})json";
        // A comma follows the first database only, since JSON allows none after the last element.
        text += std::string(name) == "Loose" ? "," : "";
    }
    text += "]}";
    return SnapshotDatabases::Create(SnapshotFile::Parse(text, "catalogue.json"));
}

// Goes the way a client does, from server to login to database. The server is a local object and
// is gone on return, so callers depend on the database being usable without it. Changes made
// through the result land in the catalogue that was passed in, which is how tests see them
// afterwards.
std::shared_ptr<Database> Open(const std::shared_ptr<SnapshotDatabases>& catalogue,
                               const std::string& name) {
    SnapshotServer server(catalogue);
    // Set before Connect, which here gets a server name but no user or password.
    server.SetLoginSecure(true);
    server.Connect("any\\instance");
    return server.Databases().Item(name);
}

// Gives a procedure that is filled in but not yet added, so a test can decide whether Add should
// take it. With an empty owner SetOwner is not called at all, and such a procedure is saved under
// dbo. The collection passed in is the one that creates the object; the tests add it to that same
// collection.
std::shared_ptr<StoredProcedure> NewProcedure(StoredProcedures& procedures, const std::string& name,
                                              const std::string& owner = "") {
    auto procedure = procedures.New();
    procedure->SetName(name);
    if (!owner.empty()) {
        procedure->SetOwner(owner);
    }
    procedure->SetText("CREATE PROCEDURE [" + name + "]\r\n\r\nAS\r\nSELECT 1");
    return procedure;
}

TEST(SnapshotCatalogueTest, ServerNeedsConnectAndFindsDatabasesRegardlessOfCase) {
    SnapshotServer server(Catalogue());
    // Before Connect the collection of databases cannot be reached, even though the catalogue is
    // already loaded. The Connect that follows succeeds for a host that does not exist, as the
    // answers come from the snapshot.
    EXPECT_THROW(server.Databases(), platform::Error);
    server.Connect("nowhere,1433", "user", "secret");
    EXPECT_EQ(server.Databases().Item("loose")->Name(), "Loose");
    EXPECT_EQ(server.Databases().Item("STRICT")->Name(), "Strict");
    try {
        server.Databases().Item("pubz");
        FAIL() << "found a database that is not there";
    } catch (const platform::Error& error) {
        // Both number and wording are pinned, and the message quotes the name as it was asked for.
        EXPECT_EQ(error.Number(), Server(911));
        EXPECT_EQ(error.Description(),
                  "Database 'pubz' does not exist. Make sure that the name is entered correctly.");
    }
}

TEST(SnapshotCatalogueTest, TablesAndColumnsAnswerAsTheSnapshotSays) {
    const auto database = Open(Catalogue(), "Loose");
    const auto& tables = database->Tables();
    ASSERT_EQ(tables.size(), 2u);
    // Compares addresses, not contents. Code that holds a reference to the collection while
    // reading Tables() again relies on this.
    EXPECT_EQ(&tables, &database->Tables()) << "the same collection on every read";
    const Table& t = *tables[0];
    // The second table has no primaryKey member and answers with a null key, so callers have to
    // test the pointer before they use it.
    EXPECT_NE(t.PrimaryKey(), nullptr);
    EXPECT_EQ(tables[1]->PrimaryKey(), nullptr);
    ASSERT_EQ(t.Columns().size(), 3u);
    // Key order ["b", "a"] differs from column order; membership follows the names.
    EXPECT_TRUE(t.Columns()[0]->InPrimaryKey());
    // With the key ["b", "a"] over the columns a, b, c, the first two are members and c is not. A
    // comparison by position would pair "b" with column a and miss both.
    EXPECT_TRUE(t.Columns()[1]->InPrimaryKey());
    EXPECT_FALSE(t.Columns()[2]->InPrimaryKey());
    EXPECT_EQ(t.Columns()[1]->DRIDefault()->Text(), "('x')");
    // Callers may read the default's text without a null test, because a column without a default
    // has an object whose text is empty. The assertion is fatal since the next line dereferences
    // the pointer.
    ASSERT_NE(t.Columns()[2]->DRIDefault(), nullptr) << "a column without default still has one";
    EXPECT_EQ(t.Columns()[2]->DRIDefault()->Text(), "");
    EXPECT_EQ(t.Columns()[2]->Length(), -1);
}

TEST(SnapshotCatalogueTest, ColumnsOutliveTheCatalogueThatLoadedThem) {
    // A column shares its table's block and its database's type names and defaults; holding
    // the column alone must keep all of them.
    std::shared_ptr<Column> column;
    {
        // The catalogue is a temporary and the database is local to this block, so after the
        // closing brace the column is the only handle left. The reads below would touch freed
        // memory if the column merely pointed into its table or database.
        const auto database = Open(Catalogue(), "Loose");
        column = database->Tables()[0]->Columns()[1];
    }
    EXPECT_EQ(column->Name(), "b");
    EXPECT_EQ(column->PhysicalDatatype(), "char");
    EXPECT_EQ(column->Length(), 3);
    EXPECT_EQ(column->DRIDefault()->Text(), "('x')");
}

TEST(SnapshotCatalogueTest, KeyMembersFollowTheCaseRule) {
    const char* text = R"({"format": "varnel-schema/1", "databases": [
        {"name": "a", "tables": [{"name": "T", "primaryKey": ["ID"],
                                  "columns": [{"name": "id", "type": "int"}]}]}]})";
    // The key says "ID" and the column is "id". The database does not set caseSensitive, so the
    // two match and the column is marked. The text below differs by one inserted member: replacing
    // zero characters in front of "tables" adds caseSensitive without removing anything.
    const auto database = Open(SnapshotDatabases::Create(SnapshotFile::Parse(text, "k.json")), "a");
    EXPECT_TRUE(database->Tables()[0]->Columns()[0]->InPrimaryKey());
    // On a case-sensitive database "ID" names no column, so the file is refused.
    EXPECT_THROW(SnapshotFile::Parse(std::string(text).replace(std::string(text).find("\"tables\""),
                                                               0, "\"caseSensitive\": true, "),
                                     "k.json"),
                 platform::Error);
}

TEST(SnapshotCatalogueTest, ALongKeyMarksExactlyItsMembers) {
    // A key over most of a wide table, out of column order and in other letter case.
    for (const bool caseSensitive : {false, true}) {
        SCOPED_TRACE(caseSensitive ? "case-sensitive" : "case-insensitive");
        // Built as structs instead of JSON, so Create gets the snapshot without a pass through
        // Parse.
        SchemaSnapshot snapshot;
        DatabaseSchema& database = snapshot.databases.emplace_back();
        database.name = "d";
        database.caseSensitive = caseSensitive;
        TableSchema& table = database.tables.emplace_back();
        table.name = "T";
        for (int c = 0; c < 300; ++c) {
            table.columns.push_back({"Col" + std::to_string(c), "int", 4, 10, 0, false, ""});
        }
        // The key runs from column 299 down to 0 and leaves out those with a remainder of 3 by 7,
        // that is 3, 10, 17 and so on up to 297. That makes 43 columns outside the key and 257 in
        // it, so both a missed member and one marked by mistake show up.
        for (int c = 299; c >= 0; --c) {
            if (c % 7 != 3) {
                // Upper case is used only where the rule ignores case. On the case-sensitive
                // database "COL5" would name no column and the snapshot would be refused.
                table.primaryKey.push_back((caseSensitive ? "Col" : "COL") + std::to_string(c));
            }
        }
        const auto catalogue = SnapshotDatabases::Create(snapshot);
        const auto& columns = Open(catalogue, "d")->Tables().at(0)->Columns();
        ASSERT_EQ(columns.size(), 300u);
        for (int c = 0; c < 300; ++c) {
            EXPECT_EQ(columns[static_cast<std::size_t>(c)]->InPrimaryKey(), c % 7 != 3) << c;
        }
    }
}

// One lookup by name and owner in one of the two databases. An empty owner finds the procedure of
// dbo, and the differing texts tell which of the two procedures of the same name was found.
struct ItemCase {
    const char* what;
    const char* database;
    const char* name;
    const char* owner;
    const char* foundText;  // nullptr: Item fails
};

void PrintTo(const ItemCase& c, std::ostream* os) {
    *os << c.what;
}

class SnapshotItemTest : public testing::TestWithParam<ItemCase> {};

// On success the stored name must come back, not the spelling used for the lookup: asking for
// "ZK_t_select" in Loose gives "zk_T_SELECT". The owner follows the same case rule as the name, so
// "DBO" is found in Loose while "Sales" is not found in Strict.
TEST_P(SnapshotItemTest, MatchesByTheDatabasesCaseRuleWithinTheOwner) {
    const ItemCase& c = GetParam();
    const auto database = Open(Catalogue(), c.database);
    auto& procedures = database->StoredProcedures();
    if (c.foundText == nullptr) {
        try {
            procedures.Item(c.name, c.owner);
            // FAIL records its failure and returns from the function without throwing a
            // platform::Error, so the handler below cannot swallow it.
            FAIL() << "found " << c.name;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), Server(15009));
            EXPECT_NE(error.Description().find(std::string("'") + c.name + "'"), std::string::npos);
        }
    } else {
        const auto procedure = procedures.Item(c.name, c.owner);
        EXPECT_EQ(procedure->Text(), c.foundText);
        EXPECT_EQ(procedure->Name(), "zk_T_SELECT") << "the name as stored";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotItemTest,
    testing::Values(ItemCase{"exact", "Loose", "zk_T_SELECT", "", "CREATE PROCEDURE old"},
                    ItemCase{"otherCase", "Loose", "ZK_t_select", "", "CREATE PROCEDURE old"},
                    ItemCase{"ownerCase", "Loose", "zk_T_SELECT", "DBO", "CREATE PROCEDURE old"},
                    ItemCase{"otherOwner", "Loose", "zk_T_SELECT", "Sales",
                             "CREATE PROCEDURE sales"},
                    ItemCase{"missing", "Loose", "zk_T_DELETE", "", nullptr},
                    ItemCase{"missingOwner", "Loose", "zk_T_SELECT", "hr", nullptr},
                    // A table shares the procedures' name space, yet is no procedure.
                    ItemCase{"table", "Loose", "t", "", nullptr},
                    ItemCase{"strictTable", "Strict", "T", "", nullptr},
                    ItemCase{"strictExact", "Strict", "zk_T_SELECT", "", "CREATE PROCEDURE old"},
                    ItemCase{"strictOtherCase", "Strict", "ZK_T_SELECT", "", nullptr},
                    ItemCase{"strictOwnerCase", "Strict", "zk_T_SELECT", "Sales", nullptr}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.what); });

// One attempt to add a procedure under a name and owner. A name is taken when the same owner has a
// procedure or a table whose name matches by the database's case rule.
struct AddCase {
    const char* what;
    const char* database;
    const char* name;
    const char* owner;
    bool accepted;
};

void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.what;
}

class SnapshotAddTest : public testing::TestWithParam<AddCase> {};

TEST_P(SnapshotAddTest, RefusesNamesThatCollideByTheCaseRule) {
    const AddCase& c = GetParam();
    const auto database = Open(Catalogue(), c.database);
    auto& procedures = database->StoredProcedures();
    const auto procedure = NewProcedure(procedures, c.name, c.owner);
    if (c.accepted) {
        procedures.Add(procedure);
        // Compares pointers: the collection keeps the very object it was given, so a caller's
        // handle and a later lookup share one state.
        EXPECT_EQ(procedures.Item(c.name, c.owner), procedure) << "Item hands out the added one";
    } else {
        try {
            procedures.Add(procedure);
            FAIL() << "added " << c.name;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), Server(2714));
            EXPECT_EQ(error.Description(), std::string("There is already an object named '") +
                                               c.name + "' in the database.");
        }
        // A refused Add must leave the caller's procedure intact, with its text still in it.
        EXPECT_FALSE(procedure->Text().empty());
    }
}

// In Loose "t" collides with table T, while in Strict it is a new name. The same name under owner
// hr is accepted, as names have to differ only within an owner.
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotAddTest,
                         testing::Values(AddCase{"new", "Loose", "zk_T_DELETE", "", true},
                                         AddCase{"same", "Loose", "zk_T_SELECT", "", false},
                                         AddCase{"case", "Loose", "ZK_T_SELECT", "", false},
                                         AddCase{"table", "Loose", "t", "", false},
                                         AddCase{"owner", "Loose", "zk_T_SELECT", "hr", true},
                                         AddCase{"strictSame", "Strict", "zk_T_SELECT", "", false},
                                         AddCase{"strictCase", "Strict", "ZK_T_SELECT", "", true},
                                         AddCase{"strictTable", "Strict", "t", "", true}),
                         [](const testing::TestParamInfo<AddCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(SnapshotCatalogueTest, AddAndAlterChangeWhatTheCatalogueSaves) {
    const auto catalogue = Catalogue();
    const auto database = Open(catalogue, "Loose");
    auto& procedures = database->StoredProcedures();
    procedures.Add(NewProcedure(procedures, "zk_T_INSERT"));
    procedures.Item("zk_t_select")->Alter("CREATE PROCEDURE [zk_T_SELECT]\r\n\r\nAS\r\nnew");
    // Taken after both changes, as a copy of the saved procedures. The two loaded ones keep their
    // places, with the altered text in the first, and the added one comes last, which gives three.
    const auto saved = catalogue->Schema().databases[0].procedures;
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], (ProcedureSchema{"zk_T_SELECT", "dbo",
                                         "CREATE PROCEDURE [zk_T_SELECT]\r\n\r\nAS\r\nnew"}));
    EXPECT_EQ(saved[1].text, "CREATE PROCEDURE sales");
    EXPECT_EQ(saved[2].name, "zk_T_INSERT");
    // The other database holds its own procedures.
    EXPECT_EQ(catalogue->Schema().databases[1].procedures.size(), 2u);
    // A second server over the same catalogue, as a second run makes, sees the change.
    EXPECT_EQ(Open(catalogue, "loose")->StoredProcedures().Item("zk_T_INSERT")->Name(),
              "zk_T_INSERT");
}

TEST(SnapshotCatalogueTest, ACatalogueThatKeepsNoTextsStillAnswersByName) {
    const auto catalogue = Catalogue();
    // Has to be switched off before the saves below, as it governs texts that are saved while it
    // is off. Names and owners are still recorded.
    catalogue->KeepSavedTexts(false);
    const auto database = Open(catalogue, "Loose");
    auto& procedures = database->StoredProcedures();
    procedures.Add(NewProcedure(procedures, "zk_T_INSERT"));
    procedures.Item("zk_t_select")->Alter("CREATE PROCEDURE new");
    const auto saved = catalogue->Schema().databases[0].procedures;
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], (ProcedureSchema{"zk_T_SELECT", "dbo", ""})) << "the altered text is gone";
    EXPECT_EQ(saved[1].text, "CREATE PROCEDURE sales") << "what was loaded stays as it was";
    EXPECT_EQ(saved[2], (ProcedureSchema{"zk_T_INSERT", "dbo", ""}));
    // The added procedure is there by name, for a later save to alter or refuse.
    EXPECT_EQ(procedures.Item("ZK_T_INSERT")->Name(), "zk_T_INSERT");
    // The letter case differs from the procedure added above, so the refusal shows that the name
    // takes part in the collision test even though its text was dropped.
    EXPECT_THROW(procedures.Add(NewProcedure(procedures, "zk_t_insert")), platform::Error);
    // Texts are kept again from the moment they are asked for.
    catalogue->KeepSavedTexts(true);
    procedures.Item("zk_T_INSERT")->Alter("CREATE PROCEDURE again");
    EXPECT_EQ(catalogue->Schema().databases[0].procedures[2].text, "CREATE PROCEDURE again");
}

TEST(SnapshotCatalogueTest, AddedProceduresCannotBeRenamedOrAddedTwice) {
    const auto catalogue = Catalogue();
    const auto database = Open(catalogue, "Loose");
    auto& procedures = database->StoredProcedures();
    const auto procedure = NewProcedure(procedures, "zk_T_UPDATE");
    const auto shared = std::make_shared<const std::string>("CREATE PROCEDURE x");
    // Alter needs a procedure that the catalogue holds, and this one has not been added. The
    // attempt must also leave it fit to be added below.
    EXPECT_THROW(procedure->Alter("CREATE PROCEDURE x"), platform::Error)
        << "a procedure not yet added has nothing to alter";
    EXPECT_THROW(procedure->AlterShared(shared), platform::Error);
    procedures.Add(procedure);
    // From Add onwards the setters are closed, because the catalogue finds the procedure by its
    // name. A new text has to come through Alter or AlterShared, and the next lines show that
    // AlterShared takes the text which SetSharedText refused.
    EXPECT_THROW(procedure->SetName("other"), platform::Error);
    EXPECT_THROW(procedure->SetText("other"), platform::Error);
    EXPECT_THROW(procedure->SetSharedText(shared), platform::Error);
    procedure->AlterShared(shared);
    EXPECT_EQ(procedures.Item("zk_T_UPDATE")->Text(), "CREATE PROCEDURE x");
    // The same object again, which is refused. The count below stays at three: two loaded
    // procedures and one added.
    EXPECT_THROW(procedures.Add(procedure), platform::Error);
    EXPECT_EQ(catalogue->Schema().databases[0].procedures.size(), 3u);
    // A name is required. The text is set first, so the missing name is what stands in the way of
    // Add.
    const auto nameless = procedures.New();
    nameless->SetText("CREATE PROCEDURE");
    EXPECT_THROW(procedures.Add(nameless), platform::Error);
}

TEST(SnapshotCatalogueTest, PermissionsRefuseAddAndAlterWithTheServersError) {
    struct Case {
        bool canCreate;
        bool canAlter;
    };
    // The combination with both permissions is left out, since the other tests work with it
    // throughout.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "create " << c.canCreate << ", alter " << c.canAlter);
        const auto catalogue = Catalogue(c.canCreate, c.canAlter);
        const auto database = Open(catalogue, "Loose");
        auto& procedures = database->StoredProcedures();
        // The permission is tested before the name, as the server does.
        for (const char* name : {"zk_T_DELETE", "zk_T_SELECT"}) {
            const auto procedure = NewProcedure(procedures, name);
            if (c.canCreate) {
                continue;
            }
            try {
                procedures.Add(procedure);
                FAIL() << "added without permission";
            } catch (const platform::Error& error) {
                EXPECT_EQ(error.Number(), Server(262));
                EXPECT_EQ(error.Description(),
                          "CREATE PROCEDURE permission denied in database 'Loose'.");
            }
        }
        const auto existing = procedures.Item("zk_T_SELECT");
        if (c.canAlter) {
            existing->Alter("CREATE PROCEDURE changed");
            EXPECT_EQ(existing->Text(), "CREATE PROCEDURE changed");
        } else {
            try {
                existing->Alter("CREATE PROCEDURE changed");
                FAIL() << "altered without permission";
            } catch (const platform::Error& error) {
                EXPECT_EQ(error.Number(), Server(262));
                EXPECT_EQ(error.Description(),
                          "ALTER PROCEDURE permission denied in database 'Loose'.");
            }
            // The refused Alter must leave the old text in place and not fail halfway through the
            // change.
            EXPECT_EQ(existing->Text(), "CREATE PROCEDURE old");
        }
        EXPECT_EQ(catalogue->Schema().databases[0].procedures.size(), 2u);
    }
}

TEST(SnapshotCatalogueTest, NamesLongerThanTheServerTakesAreRefusedWithItsError) {
    struct Case {
        const char* what;
        std::string name;
        bool accepted;
        std::string shown;  // the start of the name that the message quotes
    };
    // The limit counts UTF-16 units, while the strings here are UTF-8. 128 of these letters take
    // 256 bytes and are still accepted, so a limit measured in bytes would refuse a valid name.
    const std::string e = "\xC3\xA9";             // one UTF-16 unit in two bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // two UTF-16 units
    // In the last case 127 letters are followed by a character of two units, which would take
    // units 128 and 129. The message quotes at most 128 units and must not cut the pair in half,
    // so it stops after 127. For 129 plain letters it quotes the first 128.
    for (const Case& c : std::vector<Case>{
             {"128 characters", std::string(128, 'a'), true, ""},
             {"129 characters", std::string(129, 'b'), false, std::string(128, 'b')},
             {"128 characters of two bytes",
              [&] {
                  std::string name;
                  for (int i = 0; i < 128; ++i)
                      name += e;
                  return name;
              }(),
              true, ""},
             {"a pair across the limit", std::string(127, 'c') + clef + "d", false,
              std::string(127, 'c')},
         }) {
        SCOPED_TRACE(c.what);
        const auto database = Open(Catalogue(), "Loose");
        auto& procedures = database->StoredProcedures();
        try {
            procedures.Add(NewProcedure(procedures, c.name));
            // Reached only when Add did not throw. For a name that should be refused this line
            // fails the test, and for an accepted one the lookup must give the full name back.
            EXPECT_TRUE(c.accepted);
            EXPECT_EQ(procedures.Item(c.name)->Name(), c.name);
        } catch (const platform::Error& error) {
            EXPECT_FALSE(c.accepted) << error.Description();
            EXPECT_EQ(error.Number(), Server(103));
            EXPECT_EQ(error.Description(), "The identifier that starts with '" + c.shown +
                                               "' is too long. Maximum length is 128.");
            EXPECT_THROW(procedures.Item(c.name), platform::Error);
        }
    }
    // The name is measured before the permission is checked, as the server parses first.
    const auto denied = Open(Catalogue(false, true), "Loose");
    // 200 characters are too long and the permission is missing as well, so both errors are
    // possible. Getting 103 and not 262 fixes the order of the two checks.
    try {
        denied->StoredProcedures().Add(
            NewProcedure(denied->StoredProcedures(), std::string(200, 'x')));
        FAIL() << "added";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), Server(103));
    }
}

TEST(SnapshotCatalogueTest, CaseInsensitiveMatchingFoldsLettersBeyondAscii) {
    const char* text = R"({"format": "varnel-schema/1", "databases": [{"name": "d",
        "procedures": [{"name": "zk_Bücher_SELECT", "text": "x"}]}]})";
    // The database is opened as "D" although the snapshot calls it "d", so the names of databases
    // go through the case rule here too.
    const auto database = Open(SnapshotDatabases::Create(SnapshotFile::Parse(text, "u.json")), "D");
    auto& procedures = database->StoredProcedures();
    EXPECT_EQ(procedures.Item("ZK_BÜCHER_SELECT")->Name(), "zk_Bücher_SELECT");
}

TEST(SnapshotCatalogueTest, CreateChecksTheRulesOfSnapshotsBuiltInCode) {
    // Structs filled in by code have not been through Parse, so Create has to apply the rules
    // itself. "pubs" and "Pubs" count as one name, because database names are compared regardless
    // of case.
    SchemaSnapshot snapshot;
    snapshot.databases.resize(2);
    snapshot.databases[0].name = "pubs";
    snapshot.databases[1].name = "Pubs";
    EXPECT_THROW(SnapshotDatabases::Create(snapshot), platform::Error);
}

}  // namespace
}  // namespace varnel::snapshot
