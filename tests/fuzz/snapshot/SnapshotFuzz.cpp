// Snapshot reader plus offline generation. First property: every name that the snapshot brings
// stays inside one identifier of the generated scripts. The run is made twice, once with the
// input's names and once with harmless ones in their place; read as tokens with every identifier
// counted alike, the two sets of scripts must be the same. Third property: the script file,
// split as sqlcmd splits it, holds exactly the batches expected, each one statement of the
// expected kind and name, and no line that sqlcmd would run as a command of its own.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/ScriptFile.h"
#include "generator/WindowServices.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotDocumentReader.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotReader.h"
#include "generator/snapshot/SnapshotServer.h"
#include "platform/Error.h"
#include "tests/support/QuietServices.h"
#include "tests/support/SqlcmdScript.h"

namespace {

using namespace varnel;
using namespace varnel::snapshot;

bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '#' || u == '$' || u == '@' || u >= 0x80;
}

// The script as tokens: identifiers (plain, [bracketed] or "quoted") as "I", variables as "V",
// strings with their text, anything else as its character.
std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '[' || c == '"' || c == '\'') {
            const char close = c == '[' ? ']' : c;
            std::string content;
            for (++i;; ++i) {
                if (i >= text.size()) {
                    tokens.push_back("UNCLOSED");
                    return tokens;
                }
                if (text[i] == close) {
                    if (i + 1 < text.size() && text[i + 1] == close) {
                        content += text[++i];
                        continue;
                    }
                    ++i;
                    break;
                }
                content += text[i];
            }
            tokens.push_back(c == '\'' ? "S" + content : "I");
        } else if (c == '@' || IsWordByte(c)) {
            std::size_t end = i + 1;
            while (end < text.size() && IsWordByte(text[end])) {
                ++end;
            }
            tokens.push_back(c == '@' ? "V" : "I");
            i = end;
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
    }
    return tokens;
}

bool IsKnownType(const std::string& type) {
    static const char* const kTypes[] = {"int",     "bigint",   "smallint", "tinyint", "bit",
                                         "varchar", "nvarchar", "char",     "nchar",   "numeric",
                                         "decimal", "datetime", "money",    "binary",  "varbinary",
                                         "float",   "real",     "text"};
    for (const char* known : kTypes) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Run(const SchemaSnapshot& snapshot) {
    testsupport::QuietServices services;
    std::vector<std::string> scripts;
    auto catalogue = SnapshotDatabases::Create(snapshot);
    for (std::size_t d = 0; d < snapshot.databases.size() && d < 3; ++d) {
        auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services);
        run->Execute("offline", snapshot.databases[d].name);
        for (std::size_t row = 0; row < run->Procedures().size(); ++row) {
            scripts.push_back(run->Script(row));
        }
    }
    return scripts;
}

// The column of `table` that a key entry names, or -1 when that is not told apart simply.
int KeyColumn(const TableSchema& table, const std::string& key) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (table.columns[c].name == key) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

[[noreturn]] void Escaped(const std::string& hostile, const std::string& harmless) {
    std::fprintf(stderr,
                 "a name left its identifier:\n--- with the input's names\n%s\n"
                 "--- with harmless names\n%s\n",
                 hostile.c_str(), harmless.c_str());
    std::abort();
}

// The second property: the quick reader takes only what the document reader takes, and gives
// the same snapshot. (A snapshot it takes may still break a rule that only the document reader
// checks.)
void CompareReaders(std::string_view text) {
    const std::optional<SchemaSnapshot> quick = SnapshotReader::Read(text);
    std::optional<SchemaSnapshot> thorough;
    std::string refusal;
    try {
        thorough = SnapshotDocumentReader::Read(text, "fuzz.json");
    } catch (const platform::Error& error) {
        refusal = error.Description();
    }
    if (quick && thorough && !(*quick == *thorough)) {
        std::fprintf(stderr, "the readers give different snapshots\n");
        std::abort();
    }
    if (quick && !thorough) {
        try {
            CheckSchemaSnapshot(*quick);
        } catch (const platform::Error&) {
            return;  // a rule of the snapshot, which Parse checks after the quick pass
        }
        std::fprintf(stderr, "the quick reader took a text that is refused: %s\n", refusal.c_str());
        std::abort();
    }
}

[[noreturn]] void Split(const std::string& why, const std::string& script) {
    std::fprintf(stderr, "sqlcmd would split the script otherwise: %s\n--- the script\n%s\n",
                 why.c_str(), script.c_str());
    std::abort();
}

// `text` without the line breaks that end it, as a batch holds it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The third property, over the first database of `snapshot`, in a form and with grants to roles
// that the input chooses.
void CheckSqlcmdBatches(const SchemaSnapshot& snapshot, std::size_t choice) {
    if (snapshot.databases.empty()) {
        return;
    }
    const DatabaseSchema& database = snapshot.databases[0];
    constexpr ScriptFile::Form kForms[] = {ScriptFile::Form::Plain, ScriptFile::Form::Create,
                                           ScriptFile::Form::CreateOrAlter,
                                           ScriptFile::Form::DropCreate};
    const ScriptFile::Form form = kForms[choice % 4];
    GenerationOptions options;
    options.dryRun = true;  // the script is the same, and the grants are written all the same
    for (std::size_t r = 0; r < database.roles.size() && r < 2; ++r) {
        options.grants.push_back(database.roles[r]);
    }
    testsupport::QuietServices services;
    auto catalogue = SnapshotDatabases::Create(snapshot);
    auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services, options);
    run->Execute("offline", database.name);
    const std::string script = ScriptFile::Text(*run, form);
    const testsupport::SqlcmdScript split = testsupport::SplitAsSqlcmd(script);
    if (!split.commands.empty()) {
        Split("a line is a sqlcmd command: " + split.commands.front(), script);
    }
    std::size_t batch = 0;
    // The next batch, read as a statement, which must be of `kind` and name `name`.
    const auto expect = [&](const std::string& kind, const std::vector<std::string>& name) {
        if (batch >= split.batches.size()) {
            Split("too few batches: no " + kind, script);
        }
        const auto statement = testsupport::ReadLeadingStatement(split.batches[batch]);
        if (statement.kind != kind || statement.name != name) {
            Split("batch " + std::to_string(batch) + " is not " + kind, script);
        }
        return statement;
    };
    const bool header = form != ScriptFile::Form::Plain;
    if (header) {
        expect("SET ANSI_NULLS ON", {});
        ++batch;
        expect("SET QUOTED_IDENTIFIER ON", {});
        ++batch;
        expect("USE", {run->DatabaseName()});
        ++batch;
    }
    for (const auto& row : run->Procedures()) {
        for (const GenerateScripts::ScriptedProcedure& procedure : row) {
            std::vector<std::string> name;
            if (procedure.owner != "dbo" && !procedure.owner.empty()) {
                name.push_back(procedure.owner);
            }
            name.push_back(procedure.name);
            const std::string_view text = Trimmed(*procedure.text);
            std::string body(text);
            if (form == ScriptFile::Form::DropCreate) {
                const auto drop = expect("IF OBJECT_ID ( S , S ) IS NOT NULL DROP PROCEDURE", name);
                if (drop.strings.size() != 2 ||
                    testsupport::ReadLeadingStatement(drop.strings[0]).name != name) {
                    Split("the drop's test names another procedure", script);
                }
                ++batch;
            }
            if (form == ScriptFile::Form::CreateOrAlter) {
                const std::string rest(text.substr(std::string_view("CREATE PROCEDURE ").size()));
                if (run->HasCreateOrAlter()) {
                    body = "CREATE OR ALTER PROCEDURE " + rest;
                    expect("CREATE OR ALTER PROCEDURE", name);
                } else {
                    expect("IF OBJECT_ID ( S , S ) IS NULL EXEC ( S )", {});
                    ++batch;
                    body = "ALTER PROCEDURE " + rest;
                    expect("ALTER PROCEDURE", name);
                }
            } else {
                expect("CREATE PROCEDURE", name);
            }
            // The procedure whole, as one statement that nothing cut.
            if (split.batches[batch] != body) {
                Split("a procedure's batch is not its whole text", script);
            }
            ++batch;
            for (const std::string& role : options.grants) {
                const auto grant = expect("GRANT EXECUTE ON", name);
                const auto to = testsupport::ReadLeadingStatement(grant.rest);
                if (to.kind != "TO" || to.name != std::vector<std::string>{role} ||
                    !to.rest.empty()) {
                    Split("a grant names another role", script);
                }
                ++batch;
            }
        }
    }
    if (batch != split.batches.size()) {
        Split("more batches than statements", script);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CompareReaders(text);
    SchemaSnapshot snapshot;
    try {
        snapshot = SnapshotFile::Parse(text, "fuzz.json");
    } catch (const platform::Error&) {
        return 0;
    }
    try {
        CheckSqlcmdBatches(snapshot, size);
    } catch (const platform::Error&) {
        // A run may end with an error; what it wrote before must still split as expected.
    }
    try {
        Run(snapshot);  // as read: existing procedures, permissions and all
        // The comparison: no existing procedures (whose names would have to be mapped too) and
        // types that the other check of the reader vouches for.
        SchemaSnapshot hostile = snapshot;
        SchemaSnapshot harmless = snapshot;
        for (std::size_t d = 0; d < hostile.databases.size(); ++d) {
            hostile.databases[d].procedures.clear();
            harmless.databases[d].procedures.clear();
            for (std::size_t t = 0; t < hostile.databases[d].tables.size(); ++t) {
                TableSchema& table = hostile.databases[d].tables[t];
                TableSchema& plain = harmless.databases[d].tables[t];
                plain.name = "t" + std::to_string(t);
                plain.owner = table.owner == "dbo" ? "dbo" : "o" + std::to_string(t);
                for (std::size_t c = 0; c < table.columns.size(); ++c) {
                    if (!IsKnownType(table.columns[c].type)) {
                        table.columns[c].type = plain.columns[c].type = "int";
                    }
                    plain.columns[c].name = "c" + std::to_string(c);
                }
                for (std::size_t k = 0; k < table.primaryKey.size(); ++k) {
                    const int column = KeyColumn(table, table.primaryKey[k]);
                    if (column < 0) {
                        return 0;  // matched by the case rule; not mapped here
                    }
                    plain.primaryKey[k] = "c" + std::to_string(column);
                }
            }
        }
        const std::vector<std::string> a = Run(hostile);
        const std::vector<std::string> b = Run(harmless);
        if (a.size() != b.size()) {
            return 0;  // a save failed in one run only, for a name's sake (e.g. a case clash)
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (Tokens(a[i]) != Tokens(b[i])) {
                Escaped(a[i], b[i]);
            }
        }
    } catch (const platform::Error&) {
        // A run may end with an error; only a crash or an escaped name is a finding.
    }
    return 0;
}
