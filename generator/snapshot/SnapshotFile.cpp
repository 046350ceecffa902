#include "generator/snapshot/SnapshotFile.h"

#include <cerrno>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/snapshot/SnapshotDocumentReader.h"
#include "generator/snapshot/SnapshotReader.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/JsonString.h"

namespace varnel::snapshot {

using platform::AtomicFile;

namespace {

using json = nlohmann::ordered_json;

// Appends `text` as a JSON string. Written by hand because a snapshot holds hundreds of
// thousands of strings, and a JSON value made for each one dominated the time of a save.
void AppendQuoted(std::string& out, std::string_view text) {
    if (!platform::AppendJsonString(out, text, platform::JsonControlEscapes::kUnicode)) {
        throw platform::Error(
            platform::errors::kSnapshotError,
            "The snapshot cannot be written: a text is not valid UTF-8: " +
                json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace));
    }
}

// Appends `"key": ` and the quoted `value`.
void AppendMember(std::string& out, std::string_view key, std::string_view value) {
    out += '"';
    out += key;
    out += "\": ";
    AppendQuoted(out, value);
}

void AppendMember(std::string& out, std::string_view key, bool value) {
    out += '"';
    out += key;
    out += "\": ";
    out += value ? "true" : "false";
}

void AppendMember(std::string& out, std::string_view key, std::int32_t value) {
    out += '"';
    out += key;
    out += "\": ";
    out += std::to_string(value);
}

void WriteColumn(const ColumnSchema& column, std::string& out) {
    out += "{ ";
    AppendMember(out, "name", column.name);
    out += ", ";
    AppendMember(out, "type", column.type);
    out += ", ";
    AppendMember(out, "length", column.length);
    if (column.precision != 0) {
        out += ", ";
        AppendMember(out, "precision", column.precision);
    }
    if (column.scale != 0) {
        out += ", ";
        AppendMember(out, "scale", column.scale);
    }
    if (column.identity) {
        out += ", ";
        AppendMember(out, "identity", true);
    }
    if (!column.defaultText.empty()) {
        out += ", ";
        AppendMember(out, "default", column.defaultText);
    }
    // Written only when true, so that a table without such columns keeps its text.
    if (column.computed) {
        out += ", ";
        AppendMember(out, "computed", true);
    }
    if (column.generatedAlways) {
        out += ", ";
        AppendMember(out, "generatedAlways", true);
    }
    out += " }";
}

void WriteProcedure(const ProcedureSchema& procedure, std::string& out) {
    out += "{ ";
    AppendMember(out, "name", procedure.name);
    out += ", ";
    AppendMember(out, "owner", procedure.owner);
    out += ", ";
    AppendMember(out, "text", procedure.text);
    out += " }";
}

// Writes `items` as a list whose members each take one line, indented by `indent` + 2.
template <typename Item, typename WriteItem>
void WriteList(const std::vector<Item>& items, std::string_view indent, std::string& out,
               WriteItem writeItem) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += indent;
        out += "  ";
        writeItem(items[i], out);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += indent;
    out += ']';
}

// Starts the next member of an object whose members are indented by `indent`.
void NextMember(std::string& out, std::string_view indent) {
    out += ",\n";
    out += indent;
}

void WriteTable(const TableSchema& table, std::string& out) {
    constexpr std::string_view in = "          ";
    out += "{\n";
    out += in;
    AppendMember(out, "name", table.name);
    NextMember(out, in);
    AppendMember(out, "owner", table.owner);
    NextMember(out, in);
    AppendMember(out, "systemObject", table.systemObject);
    NextMember(out, in);
    out += "\"primaryKey\": [";
    for (std::size_t k = 0; k < table.primaryKey.size(); ++k) {
        if (k != 0) {
            out += ", ";
        }
        AppendQuoted(out, table.primaryKey[k]);
    }
    out += ']';
    NextMember(out, in);
    out += "\"columns\": ";
    WriteList(table.columns, in, out, WriteColumn);
    out += "\n        }";
}

// A SchemaSnapshot seen as a SnapshotSource, without copies.
class PlainSource {
public:
    explicit PlainSource(const SchemaSnapshot& snapshot) : snapshot_(snapshot) {}
    std::size_t DatabaseCount() const { return snapshot_.databases.size(); }
    const DatabaseSchema& DatabaseAt(std::size_t d) const { return snapshot_.databases[d]; }
    std::size_t TableCount(std::size_t d) const { return snapshot_.databases[d].tables.size(); }
    const TableSchema& TableAt(std::size_t d, std::size_t t) const {
        return snapshot_.databases[d].tables[t];
    }
    std::size_t ProcedureCount(std::size_t d) const {
        return snapshot_.databases[d].procedures.size();
    }
    const ProcedureSchema& ProcedureAt(std::size_t d, std::size_t p) const {
        return snapshot_.databases[d].procedures[p];
    }

private:
    const SchemaSnapshot& snapshot_;
};

// Writes `count` items, `writeItem(i, out)` each, as WriteList does; `spill()` after each.
template <typename WriteItem, typename Spill>
void WriteItems(std::size_t count, std::string_view indent, std::string& out, WriteItem writeItem,
                Spill spill) {
    if (count == 0) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < count; ++i) {
        out += indent;
        out += "  ";
        writeItem(i, out);
        out += i + 1 < count ? ",\n" : "\n";
        spill();
    }
    out += indent;
    out += ']';
}

template <typename Source, typename Spill>
void WriteDatabase(const Source& source, std::size_t d, std::string& out, Spill spill) {
    constexpr std::string_view in = "      ";
    const auto& database = source.DatabaseAt(d);
    out += "{\n";
    out += in;
    AppendMember(out, "name", database.name);
    NextMember(out, in);
    AppendMember(out, "caseSensitive", database.caseSensitive);
    NextMember(out, in);
    AppendMember(out, "canCreateProcedures", database.canCreateProcedures);
    NextMember(out, in);
    AppendMember(out, "canAlterProcedures", database.canAlterProcedures);
    NextMember(out, in);
    // Written only when they differ from what a file that leaves them out means, so that such a
    // file keeps its text.
    if (!database.createOrAlter) {
        AppendMember(out, "createOrAlter", false);
        NextMember(out, in);
    }
    if (!database.roles.empty()) {
        out += "\"roles\": [";
        for (std::size_t r = 0; r < database.roles.size(); ++r) {
            if (r != 0) {
                out += ", ";
            }
            AppendQuoted(out, database.roles[r]);
        }
        out += ']';
        NextMember(out, in);
    }
    out += "\"tables\": ";
    WriteItems(
        source.TableCount(d), in, out,
        [&](std::size_t t, std::string& text) { WriteTable(source.TableAt(d, t), text); }, spill);
    NextMember(out, in);
    out += "\"procedures\": ";
    WriteItems(
        source.ProcedureCount(d), in, out,
        [&](std::size_t p, std::string& text) { WriteProcedure(source.ProcedureAt(d, p), text); },
        spill);
    out += "\n    }";
}

// The whole file text onto `out`, `spill()` called after each table and procedure.
template <typename Source, typename Spill>
void WriteSnapshot(const Source& source, std::string& out, Spill spill) {
    out += "{\n  ";
    AppendMember(out, "format", SnapshotFile::kFormat);
    out += ",\n  \"databases\": ";
    WriteItems(
        source.DatabaseCount(), "  ", out,
        [&](std::size_t d, std::string& text) { WriteDatabase(source, d, text, spill); }, spill);
    out += "\n}\n";
}

// Writes the file piece by piece: the text goes out in blocks while it is made.
template <typename Source>
void WriteFile(const Source& source, const std::string& path) {
    AtomicFile::Write(path, [&](AtomicFile::Output& file) {
        WriteSnapshot(source, file.Pending(), [&] { file.Spill(); });
    });
}

}  // namespace

SchemaSnapshot SnapshotFile::Read(const std::string& path) {
    const std::string text = AtomicFile::Read(path);
    try {
        return Parse(text, path);
    } catch (const std::bad_alloc&) {
        // A file whose snapshot is too large for the memory there is cannot be read either.
        throw AtomicFile::FileError("read", path, ENOMEM);
    }
}

SchemaSnapshot SnapshotFile::Parse(std::string_view text, const std::string& fileName) {
    // A good file takes the quick pass; any other is read again by the document reader, which
    // names its fault.
    std::optional<SchemaSnapshot> snapshot = SnapshotReader::Read(text);
    if (!snapshot) {
        return SnapshotDocumentReader::Read(text, fileName);
    }
    try {
        CheckSchemaSnapshot(*snapshot);
    } catch (const platform::Error& error) {
        throw platform::Error(error.Number(), fileName + ": " + error.Description());
    }
    return std::move(*snapshot);
}

std::string SnapshotFile::Format(const SchemaSnapshot& snapshot) {
    std::string out;
    WriteSnapshot(PlainSource(snapshot), out, [] {});
    return out;
}

void SnapshotFile::Write(const SchemaSnapshot& snapshot, const std::string& path) {
    WriteFile(PlainSource(snapshot), path);
}

void SnapshotFile::Write(const SnapshotSource& source, const std::string& path) {
    WriteFile(source, path);
}

}  // namespace varnel::snapshot
