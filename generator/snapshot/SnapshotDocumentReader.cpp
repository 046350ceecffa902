#include "generator/snapshot/SnapshotDocumentReader.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/snapshot/BaseTypes.h"
#include "generator/snapshot/DefaultExpression.h"
#include "generator/snapshot/SnapshotFile.h"
#include "platform/Error.h"

namespace varnel::snapshot {

namespace {

// Members keep their order, so that the first unknown member of an object is the one named.
using json = nlohmann::ordered_json;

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

// A fault of the JSON text itself, at a byte offset (0-based) of it; Parse adds the position.
struct SyntaxFault {
    std::size_t offset;
    std::string reason;
};

// The library's reason without its "[json.exception.…] " tag and a parse error's own prefix and
// position, which Parse gives in its own form.
std::string Reason(const nlohmann::json::exception& error) {
    std::string what = error.what();
    if (what.rfind("[json.exception.", 0) == 0) {
        const auto close = what.find("] ");
        if (close != std::string::npos) {
            what.erase(0, close + 2);
        }
    }
    if (what.rfind("parse error", 0) == 0) {
        const auto colon = what.find(": ");
        if (colon != std::string::npos) {
            what.erase(0, colon + 2);
        }
    }
    return what;
}

// Builds the document from the parser's events, refusing a member given twice in one object
// (of which the library's own builder would silently keep the last) with its path. The
// library's builder looks each key up in the ordered object, which is quadratic in the number
// of members; here the members are appended, and large objects are checked through a hash set.
class DocumentBuilder {
public:
    explicit DocumentBuilder(json& root) : root_(root) {}

    bool null() { return Add(nullptr); }
    bool boolean(bool value) { return Add(value); }
    bool number_integer(json::number_integer_t value) { return Add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(value); }
    bool number_float(json::number_float_t value, const std::string&) { return Add(value); }
    bool string(std::string& value) { return Add(std::move(value)); }
    bool binary(json::binary_t& value) { return Add(json::binary(std::move(value))); }
    bool start_object(std::size_t) {
        Deeper();
        frames_.push_back(Frame{Place(json::object())});
        return true;
    }
    bool key(std::string& key) {
        Frame& frame = frames_.back();
        auto& members = static_cast<Members&>(*frame.value->get_ptr<json::object_t*>());
        if (IsKnown(frame, members, key)) {
            Refuse(Member(PathOfTop(), key), "given twice");
        }
        if (!frame.keys.empty()) {
            frame.keys.insert(key);
        }
        members.emplace_back(std::move(key), nullptr);
        next_ = &members.back().second;
        return true;
    }
    bool end_object() {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Deeper();
        frames_.push_back(Frame{Place(json::array())});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    // Every fault of the text arrives here, a syntax error as well as a number out of range.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        std::size_t offset = 0;
        if constexpr (std::is_same_v<Exception, nlohmann::json::parse_error>) {
            offset = error.byte == 0 ? 0 : error.byte - 1;  // counted from 1
        } else {
            offset = position >= token.size() ? position - token.size() : 0;  // the token's start
        }
        throw SyntaxFault{offset, Reason(error)};
    }

    //! How deep lists and objects may nest: a snapshot has 7 levels, and a deeper value is wrong
    //! in any case. Without a bound a file of nothing but "[" would take a hundred and fifty
    //! times its size in open values before its end showed it unclosed.
    static constexpr std::size_t kMaxDepth = 32;

private:
    using Members = json::object_t::Container;
    // Below this many members a search of the object itself is cheaper than a hash set.
    static constexpr std::size_t kHashFrom = 16;

    struct Frame {
        json* value;
        //! The object's keys, once it has kHashFrom members; empty before.
        std::unordered_set<std::string> keys{};
    };

    static bool IsKnown(Frame& frame, const Members& members, const std::string& key) {
        if (members.size() < kHashFrom) {
            return std::any_of(members.begin(), members.end(),
                               [&](const auto& member) { return member.first == key; });
        }
        if (frame.keys.empty()) {
            for (const auto& member : members) {
                frame.keys.insert(member.first);
            }
        }
        return frame.keys.count(key) != 0;
    }

    bool Add(json value) {
        Place(std::move(value));
        return true;
    }

    // Puts `value` where the document expects the next one: the root, the end of the open list,
    // or the member whose key came last. Containers grow only at their end while open, so the
    // pointers held in frames_ stay valid.
    json* Place(json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& top = *frames_.back().value;
        if (top.is_array()) {
            top.get_ptr<json::array_t*>()->push_back(std::move(value));
            return &top.get_ptr<json::array_t*>()->back();
        }
        *next_ = std::move(value);
        return next_;
    }

    // Refuses the object or list about to open when it would nest deeper than kMaxDepth.
    void Deeper() const {
        if (frames_.size() == kMaxDepth) {
            Refuse(PathOf(frames_.size(), true),
                   "nested deeper than " + std::to_string(kMaxDepth) + " lists and objects");
        }
    }

    // The path of the innermost open object or array.
    std::string PathOfTop() const { return PathOf(frames_.size() - 1, false); }

    // The path of the value within the first `depth` open containers: the one last placed in
    // the innermost of them, or with `next` the one about to be placed there.
    std::string PathOf(std::size_t depth, bool next) const {
        std::string path;
        for (std::size_t i = 0; i < depth; ++i) {
            const json& value = *frames_[i].value;
            if (value.is_array()) {
                const bool last = next && i + 1 == depth;
                path = Indexed(path, last ? value.size() : value.size() - 1);
            } else {
                const auto& members = *value.get_ptr<const json::object_t*>();
                path = Member(path, members.back().first);
            }
        }
        return path;
    }

    json& root_;
    std::vector<Frame> frames_;
    json* next_ = nullptr;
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

// A default is written into the procedures as it stands, so it must be one expression.
void CheckDefault(const std::string& text, const std::string& path) {
    if (!text.empty()) {
        if (auto fault = CheckDefaultExpression(text)) {
            Refuse(Member(path, "default"), *fault);
        }
    }
}

ColumnSchema ReadColumn(const json& value, const std::string& path) {
    ExpectObject(value, path,
                 {"name", "type", "length", "precision", "scale", "identity", "default", "computed",
                  "generatedAlways"});
    ColumnSchema column;
    column.name = String(value, path, "name", std::nullopt);
    column.type = String(value, path, "type", std::nullopt, "the base system type, e.g. \"int\"");
    if (!BaseTypes::IsBaseType(column.type)) {
        Refuse(Member(path, "type"), BaseTypes::Refusal(column.type));
    }
    column.length = Integer(value, path, "length");
    column.precision = Integer(value, path, "precision");
    column.scale = Integer(value, path, "scale");
    column.identity = Boolean(value, path, "identity", false);
    column.defaultText = String(value, path, "default", "");
    CheckDefault(column.defaultText, path);
    column.computed = Boolean(value, path, "computed", false);
    column.generatedAlways = Boolean(value, path, "generatedAlways", false);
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
                 {"name", "caseSensitive", "canCreateProcedures", "canAlterProcedures",
                  "createOrAlter", "roles", "tables", "procedures"});
    DatabaseSchema database;
    database.name = String(value, path, "name", std::nullopt);
    database.caseSensitive = Boolean(value, path, "caseSensitive", false);
    database.canCreateProcedures = Boolean(value, path, "canCreateProcedures", true);
    database.canAlterProcedures = Boolean(value, path, "canAlterProcedures", true);
    database.createOrAlter = Boolean(value, path, "createOrAlter", true);
    const std::string rolesPath = Member(path, "roles");
    const json& roles = List(value, path, "roles");
    for (std::size_t r = 0; r < roles.size(); ++r) {
        if (!roles[r].is_string() || roles[r].get<std::string>().empty()) {
            Refuse(Indexed(rolesPath, r), std::string("must be a role name, not ") +
                                              (roles[r].is_string() ? "empty" : KindOf(roles[r])));
        }
        database.roles.push_back(roles[r].get<std::string>());
    }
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

}  // namespace

SchemaSnapshot SnapshotDocumentReader::Read(std::string_view text, const std::string& fileName) {
    try {
        json root;
        try {
            DocumentBuilder builder(root);
            json::sax_parse(text, &builder);
        } catch (const SyntaxFault& fault) {
            const auto [line, column] = Position(text, fault.offset);
            throw platform::Error(platform::errors::kSnapshotError,
                                  fileName + ": line " + std::to_string(line) + ", column " +
                                      std::to_string(column) + ": not valid JSON: " + fault.reason);
        }
        SchemaSnapshot snapshot = ReadSnapshot(root);
        try {
            CheckSchemaSnapshot(snapshot);
        } catch (const platform::Error& error) {
            throw platform::Error(error.Number(), fileName + ": " + error.Description());
        }
        return snapshot;
    } catch (const Refusal& refusal) {
        throw platform::Error(platform::errors::kSnapshotError,
                              fileName + ": " + refusal.path + ": " + refusal.fault);
    } catch (const nlohmann::json::exception& error) {
        // Not expected once the text has parsed, but no fault of the library may end the program.
        throw platform::Error(platform::errors::kSnapshotError,
                              fileName + ": not readable: " + Reason(error));
    }
}

}  // namespace varnel::snapshot
