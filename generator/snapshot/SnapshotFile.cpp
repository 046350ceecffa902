#include "generator/snapshot/SnapshotFile.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/snapshot/AtomicFile.h"
#include "platform/Error.h"

namespace varnel {

namespace {

using nlohmann::json;

// A fault found at a JSON path; Parse adds the file's name.
struct Refusal {
    std::string path;
    std::string fault;
};

[[noreturn]] void Refuse(std::string path, std::string fault) {
    throw Refusal{std::move(path), std::move(fault)};
}

std::string Member(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string Indexed(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

std::string Shown(const std::string& path) {
    return path.empty() ? "the top level" : path;
}

// Keeps track of where the parser is, so that a member given twice in one object (which the
// parser would silently let the last one win) can be refused with its path.
class DuplicateWatch {
  public:
    bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                ElementStarts();
                frames_.emplace_back(false);
                break;
            case json::parse_event_t::array_start:
                ElementStarts();
                frames_.emplace_back(true);
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                frames_.pop_back();
                break;
            case json::parse_event_t::key: {
                Frame& frame = frames_.back();
                std::string key = parsed.get<std::string>();
                if (!frame.keys.insert(key).second) {
                    Refuse(Member(PathOfTop(), key), "given twice");
                }
                frame.key = std::move(key);
                break;
            }
            case json::parse_event_t::value:
                ElementStarts();
                break;
        }
        return true;
    }

  private:
    struct Frame {
        explicit Frame(bool isArray) : array(isArray) {}
        bool array;
        std::size_t count = 0;
        std::string key;
        std::unordered_set<std::string> keys;
    };

    void ElementStarts() {
        if (!frames_.empty() && frames_.back().array) {
            ++frames_.back().count;
        }
    }

    // The path of the innermost open object or array.
    std::string PathOfTop() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            path = frame.array ? Indexed(path, frame.count - 1) : Member(path, frame.key);
        }
        return path;
    }

    std::vector<Frame> frames_;
};

// Line and column (1-based, columns counted in characters) of the byte at `offset`.
std::pair<std::size_t, std::size_t> Position(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// The parser's reason without its own prefix and position, which Parse gives in its own form.
std::string Reason(const json::parse_error& error) {
    const std::string what = error.what();
    const auto at = what.find("parse error");
    if (at != std::string::npos) {
        const auto colon = what.find(": ", at);
        if (colon != std::string::npos) {
            return what.substr(colon + 2);
        }
    }
    return what;
}

const char* KindOf(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "true or false";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "a list";
        case json::value_t::object:
            return "an object";
        default:
            return "a number";
    }
}

void ExpectObject(const json& value, const std::string& path,
                  std::initializer_list<std::string_view> known) {
    if (!value.is_object()) {
        Refuse(Shown(path), std::string("must be an object, not ") + KindOf(value));
    }
    for (const auto& [key, member] : value.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            Refuse(Member(path, key), "unknown member");
        }
    }
}

const json* Find(const json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string String(const json& object, const std::string& path, std::string_view key,
                   std::optional<std::string> fallback, const char* whyRequired = nullptr) {
    const json* value = Find(object, key);
    if (value == nullptr) {
        if (!fallback) {
            Refuse(Member(path, key),
                   std::string("missing") +
                       (whyRequired ? std::string(" (") + whyRequired + ")" : std::string()));
        }
        return *fallback;
    }
    if (!value->is_string()) {
        Refuse(Member(path, key), std::string("must be a string, not ") + KindOf(*value));
    }
    return value->get<std::string>();
}

bool Boolean(const json& object, const std::string& path, std::string_view key, bool fallback) {
    const json* value = Find(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        Refuse(Member(path, key), std::string("must be true or false, not ") + KindOf(*value));
    }
    return value->get<bool>();
}

std::int32_t Integer(const json& object, const std::string& path, std::string_view key) {
    const json* value = Find(object, key);
    if (value == nullptr) {
        return 0;
    }
    const auto refuse = [&] {
        Refuse(Member(path, key),
               "must be a whole number from -2147483648 to 2147483647, not " + value->dump());
    };
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            refuse();
        }
        return static_cast<std::int32_t>(value->get<std::uint64_t>());
    }
    if (!value->is_number_integer()) {
        refuse();
    }
    const auto number = value->get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        refuse();
    }
    return static_cast<std::int32_t>(number);
}

// The members of the list `key`, or none when it is omitted.
const json& List(const json& object, const std::string& path, std::string_view key) {
    static const json empty = json::array();
    const json* value = Find(object, key);
    if (value == nullptr) {
        return empty;
    }
    if (!value->is_array()) {
        Refuse(Member(path, key), std::string("must be a list, not ") + KindOf(*value));
    }
    return *value;
}

ColumnSchema ReadColumn(const json& value, const std::string& path) {
    ExpectObject(value, path,
                 {"name", "type", "length", "precision", "scale", "identity", "default"});
    ColumnSchema column;
    column.name = String(value, path, "name", std::nullopt);
    column.type = String(value, path, "type", std::nullopt, "the base system type, e.g. \"int\"");
    column.length = Integer(value, path, "length");
    column.precision = Integer(value, path, "precision");
    column.scale = Integer(value, path, "scale");
    column.identity = Boolean(value, path, "identity", false);
    column.defaultText = String(value, path, "default", "");
    return column;
}

TableSchema ReadTable(const json& value, const std::string& path) {
    ExpectObject(value, path, {"name", "owner", "systemObject", "primaryKey", "columns"});
    TableSchema table;
    table.name = String(value, path, "name", std::nullopt);
    table.owner = String(value, path, "owner", "dbo");
    table.systemObject = Boolean(value, path, "systemObject", false);
    const std::string keyPath = Member(path, "primaryKey");
    const json& key = List(value, path, "primaryKey");
    for (std::size_t k = 0; k < key.size(); ++k) {
        if (!key[k].is_string()) {
            Refuse(Indexed(keyPath, k),
                   std::string("must be a column name, not ") + KindOf(key[k]));
        }
        table.primaryKey.push_back(key[k].get<std::string>());
    }
    if (Find(value, "columns") == nullptr) {
        Refuse(Member(path, "columns"), "missing (a table has at least one column)");
    }
    const std::string columnsPath = Member(path, "columns");
    const json& columns = List(value, path, "columns");
    for (std::size_t c = 0; c < columns.size(); ++c) {
        table.columns.push_back(ReadColumn(columns[c], Indexed(columnsPath, c)));
    }
    return table;
}

ProcedureSchema ReadProcedure(const json& value, const std::string& path) {
    ExpectObject(value, path, {"name", "owner", "text"});
    ProcedureSchema procedure;
    procedure.name = String(value, path, "name", std::nullopt);
    procedure.owner = String(value, path, "owner", "dbo");
    procedure.text = String(value, path, "text", std::nullopt);
    return procedure;
}

DatabaseSchema ReadDatabase(const json& value, const std::string& path) {
    ExpectObject(value, path,
                 {"name", "caseSensitive", "canCreateProcedures", "canAlterProcedures", "tables",
                  "procedures"});
    DatabaseSchema database;
    database.name = String(value, path, "name", std::nullopt);
    database.caseSensitive = Boolean(value, path, "caseSensitive", false);
    database.canCreateProcedures = Boolean(value, path, "canCreateProcedures", true);
    database.canAlterProcedures = Boolean(value, path, "canAlterProcedures", true);
    const json& tables = List(value, path, "tables");
    for (std::size_t t = 0; t < tables.size(); ++t) {
        database.tables.push_back(ReadTable(tables[t], Indexed(Member(path, "tables"), t)));
    }
    const json& procedures = List(value, path, "procedures");
    for (std::size_t p = 0; p < procedures.size(); ++p) {
        database.procedures.push_back(
            ReadProcedure(procedures[p], Indexed(Member(path, "procedures"), p)));
    }
    return database;
}

SchemaSnapshot ReadSnapshot(const json& root) {
    ExpectObject(root, "", {"format", "databases"});
    const json* format = Find(root, "format");
    if (format == nullptr) {
        Refuse("format", "missing (a snapshot file begins with \"format\": \"" +
                             std::string(SnapshotFile::kFormat) + "\")");
    }
    if (!format->is_string() || format->get<std::string>() != SnapshotFile::kFormat) {
        Refuse("format", format->dump() + " is not a format this program reads; expected \"" +
                             std::string(SnapshotFile::kFormat) + "\"");
    }
    SchemaSnapshot snapshot;
    const json& databases = List(root, "", "databases");
    for (std::size_t d = 0; d < databases.size(); ++d) {
        snapshot.databases.push_back(ReadDatabase(databases[d], Indexed("databases", d)));
    }
    return snapshot;
}

// --- writing -------------------------------------------------------------------------------

std::string Quote(const std::string& text) {
    try {
        return json(text).dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error&) {
        throw platform::Error(kSnapshotError,
                              "The snapshot cannot be written: a text is not valid UTF-8: " +
                                  json(text).dump(-1, ' ', true, json::error_handler_t::replace));
    }
}

const char* Bool(bool value) {
    return value ? "true" : "false";
}

void WriteColumn(const ColumnSchema& column, std::string& out) {
    out += "{ \"name\": " + Quote(column.name) + ", \"type\": " + Quote(column.type) +
           ", \"length\": " + std::to_string(column.length);
    if (column.precision != 0) {
        out += ", \"precision\": " + std::to_string(column.precision);
    }
    if (column.scale != 0) {
        out += ", \"scale\": " + std::to_string(column.scale);
    }
    if (column.identity) {
        out += ", \"identity\": true";
    }
    if (!column.defaultText.empty()) {
        out += ", \"default\": " + Quote(column.defaultText);
    }
    out += " }";
}

// Writes `items` as a list whose members each take one line at `indent`.
template <typename Item, typename WriteItem>
void WriteList(const std::vector<Item>& items, const std::string& indent, std::string& out,
               WriteItem writeItem) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += indent + "  ";
        writeItem(items[i], out);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += indent + "]";
}

void WriteTable(const TableSchema& table, std::string& out) {
    const std::string in = "          ";
    out += "{\n";
    out += in + "\"name\": " + Quote(table.name) + ",\n";
    out += in + "\"owner\": " + Quote(table.owner) + ",\n";
    out += in + "\"systemObject\": " + Bool(table.systemObject) + ",\n";
    out += in + "\"primaryKey\": [";
    for (std::size_t k = 0; k < table.primaryKey.size(); ++k) {
        out += (k == 0 ? "" : ", ") + Quote(table.primaryKey[k]);
    }
    out += "],\n";
    out += in + "\"columns\": ";
    WriteList(table.columns, in, out, WriteColumn);
    out += "\n        }";
}

void WriteProcedure(const ProcedureSchema& procedure, std::string& out) {
    out += "{ \"name\": " + Quote(procedure.name) + ", \"owner\": " + Quote(procedure.owner) +
           ", \"text\": " + Quote(procedure.text) + " }";
}

void WriteDatabase(const DatabaseSchema& database, std::string& out) {
    const std::string in = "      ";
    out += "{\n";
    out += in + "\"name\": " + Quote(database.name) + ",\n";
    out += in + "\"caseSensitive\": " + Bool(database.caseSensitive) + ",\n";
    out += in + "\"canCreateProcedures\": " + Bool(database.canCreateProcedures) + ",\n";
    out += in + "\"canAlterProcedures\": " + Bool(database.canAlterProcedures) + ",\n";
    out += in + "\"tables\": ";
    if (database.tables.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t t = 0; t < database.tables.size(); ++t) {
            out += in + "  ";
            WriteTable(database.tables[t], out);
            out += t + 1 < database.tables.size() ? ",\n" : "\n";
        }
        out += in + "]";
    }
    out += ",\n" + in + "\"procedures\": ";
    WriteList(database.procedures, in, out, WriteProcedure);
    out += "\n    }";
}

}  // namespace

SchemaSnapshot SnapshotFile::Read(const std::string& path) {
    return Parse(AtomicFile::Read(path), path);
}

SchemaSnapshot SnapshotFile::Parse(std::string_view text, const std::string& fileName) {
    try {
        json root;
        try {
            root = json::parse(text, DuplicateWatch());
        } catch (const json::parse_error& error) {
            // The parser counts the byte it stopped at from 1.
            const auto [line, column] = Position(text, error.byte == 0 ? 0 : error.byte - 1);
            throw platform::Error(kSnapshotError, fileName + ": line " + std::to_string(line) +
                                                      ", column " + std::to_string(column) +
                                                      ": not valid JSON: " + Reason(error));
        }
        SchemaSnapshot snapshot = ReadSnapshot(root);
        try {
            CheckSchemaSnapshot(snapshot);
        } catch (const platform::Error& error) {
            throw platform::Error(error.Number(), fileName + ": " + error.Description());
        }
        return snapshot;
    } catch (const Refusal& refusal) {
        throw platform::Error(kSnapshotError,
                              fileName + ": " + refusal.path + ": " + refusal.fault);
    }
}

std::string SnapshotFile::Format(const SchemaSnapshot& snapshot) {
    std::string out = "{\n  \"format\": " + Quote(std::string(kFormat)) + ",\n  \"databases\": ";
    if (snapshot.databases.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t d = 0; d < snapshot.databases.size(); ++d) {
            out += "    ";
            WriteDatabase(snapshot.databases[d], out);
            out += d + 1 < snapshot.databases.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += "\n}\n";
    return out;
}

void SnapshotFile::Write(const SchemaSnapshot& snapshot, const std::string& path) {
    AtomicFile::Write(path, Format(snapshot));
}

}  // namespace varnel
