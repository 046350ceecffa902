#include "generator/snapshot/SchemaSnapshot.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "generator/snapshot/SnapshotNames.h"
#include "platform/SqlName.h"

namespace varnel::snapshot {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& fault) {
    throw platform::Error(platform::errors::kSnapshotError, path + ": " + fault);
}

std::string Indexed(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

void CheckName(const std::string& name, const std::string& path) {
    if (name.empty()) {
        Refuse(path, "must not be empty");
    }
}

// A name that reaches the script must not end its line there: sqlcmd would read what follows as
// a batch or a command of its own, whatever brackets are around it. `path` makes the path, only
// for a fault.
template <typename Path>
void CheckScriptName(const std::string& name, const Path& path) {
    if (const auto fault = platform::ControlCharacterFault(name)) {
        Refuse(path(), *fault);
    }
}

// The path of column `c` of the table at `path`; made only when a fault is reported.
std::string ColumnPath(const std::string& path, std::size_t c) {
    return Indexed(path + ".columns", c);
}

// The folded names of one table's columns. Distinct hashes of them prove every name distinct
// without comparing names, which is the usual case; otherwise, or for a lookup in a wide table,
// they are sorted, so that a repeated name is found without a hash node per column. Kept from
// table to table for its room.
struct ColumnKeys {
    std::vector<std::string> keys;    // by column
    std::vector<std::size_t> hashes;  // sorted
    std::vector<std::size_t> sorted;  // column positions by key, then by position
    bool sortedReady = false;

    void Fill(const TableSchema& table, bool caseSensitive) {
        keys.resize(table.columns.size());
        hashes.resize(table.columns.size());
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            // Into the room the key had for an earlier table.
            keys[c].clear();
            SnapshotNames::AppendKey(keys[c], table.columns[c].name, caseSensitive);
            hashes[c] = std::hash<std::string_view>{}(keys[c]);
        }
        std::sort(hashes.begin(), hashes.end());
        sortedReady = false;
        if (std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end()) {
            Sort();
        }
    }

    //! The first column (in column order) whose name an earlier column has, and that earlier
    //! column's position; npos for both when every name is distinct.
    std::pair<std::size_t, std::size_t> FirstRepeat() const {
        std::pair<std::size_t, std::size_t> repeat{std::string::npos, std::string::npos};
        if (!sortedReady) {
            return repeat;  // the hashes are distinct, and so are the names
        }
        std::size_t runStart = 0;  // the first member of the run of equal keys at i
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            if (keys[sorted[i]] != keys[sorted[i - 1]]) {
                runStart = i;
            } else if (sorted[i] < repeat.first) {
                repeat = {sorted[i], sorted[runStart]};
            }
        }
        return repeat;
    }

    bool Contains(const std::string& key) {
        // A key has a few members: a narrow table is searched through, a wide one sorted once.
        constexpr std::size_t kNarrow = 64;
        if (!sortedReady && keys.size() <= kNarrow) {
            return std::find(keys.begin(), keys.end(), key) != keys.end();
        }
        if (!sortedReady) {
            Sort();
        }
        const auto at =
            std::lower_bound(sorted.begin(), sorted.end(), key,
                             [&](std::size_t c, const std::string& k) { return keys[c] < k; });
        return at != sorted.end() && keys[*at] == key;
    }

private:
    void Sort() {
        sorted.resize(keys.size());
        for (std::size_t c = 0; c < keys.size(); ++c) {
            sorted[c] = c;
        }
        std::sort(sorted.begin(), sorted.end(), [&](std::size_t x, std::size_t y) {
            const int order = keys[x].compare(keys[y]);
            return order < 0 || (order == 0 && x < y);
        });
        sortedReady = true;
    }
};

void CheckColumns(const TableSchema& table, const std::string& path, bool caseSensitive) {
    if (table.columns.empty()) {
        Refuse(path + ".columns", "a table has at least one column");
    }
    thread_local ColumnKeys seen;
    seen.Fill(table, caseSensitive);
    const auto [repeated, earlier] = seen.FirstRepeat();
    const ColumnSchema* identity = nullptr;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const ColumnSchema& column = table.columns[c];
        if (column.name.empty()) {
            Refuse(ColumnPath(path, c) + ".name", "must not be empty");
        }
        CheckScriptName(column.name, [&] { return ColumnPath(path, c) + ".name"; });
        if (column.type.empty()) {
            Refuse(ColumnPath(path, c) + ".type", "must not be empty");
        }
        if (column.length < -1) {
            Refuse(ColumnPath(path, c) + ".length",
                   "must be -1 (max) or more, not " + std::to_string(column.length));
        }
        if (column.precision < 0) {
            Refuse(ColumnPath(path, c) + ".precision", "must not be negative");
        }
        if (column.scale < 0) {
            Refuse(ColumnPath(path, c) + ".scale", "must not be negative");
        }
        if (c == repeated) {
            Refuse(ColumnPath(path, c) + ".name", "column '" + column.name +
                                                      "' is already columns[" +
                                                      std::to_string(earlier) + "] of the table");
        }
        if (column.identity) {
            if (identity != nullptr) {
                Refuse(ColumnPath(path, c) + ".identity",
                       "the table already has the identity column '" + identity->name + "'");
            }
            identity = &column;
        }
    }
    // A key mostly has a few members, which a list finds sooner than a hash set is made; but a
    // snapshot may list any number, and a long key is checked through a hash set.
    const bool longKey = table.primaryKey.size() > 32;
    std::vector<std::string> shortMembers;
    std::unordered_set<std::string> longMembers;
    for (std::size_t k = 0; k < table.primaryKey.size(); ++k) {
        const std::string& member = table.primaryKey[k];
        std::string key = SnapshotNames::Key(member, caseSensitive);
        if (!seen.Contains(key)) {
            Refuse(Indexed(path + ".primaryKey", k), "the table has no column '" + member + "'");
        }
        bool twice = false;
        if (longKey) {
            twice = !longMembers.insert(std::move(key)).second;
        } else if (std::find(shortMembers.begin(), shortMembers.end(), key) != shortMembers.end()) {
            twice = true;
        } else {
            shortMembers.push_back(std::move(key));
        }
        if (twice) {
            Refuse(Indexed(path + ".primaryKey", k),
                   "column '" + member + "' is named twice in the key");
        }
    }
}

void CheckDatabase(const DatabaseSchema& database, const std::string& path) {
    CheckName(database.name, path + ".name");
    CheckScriptName(database.name, [&] { return path + ".name"; });
    for (std::size_t r = 0; r < database.roles.size(); ++r) {
        CheckScriptName(database.roles[r], [&] { return Indexed(path + ".roles", r); });
    }
    const bool cs = database.caseSensitive;
    // Tables and procedures share one name space per schema, as on the server. Each name keeps
    // its place in the database: the table's index, or the procedure's after the tables.
    std::unordered_map<std::string, std::size_t> objects;
    objects.reserve(database.tables.size() + database.procedures.size());
    const auto placeOf = [&](std::size_t place) {
        return place < database.tables.size()
                   ? Indexed("tables", place)
                   : Indexed("procedures", place - database.tables.size());
    };
    for (std::size_t t = 0; t < database.tables.size(); ++t) {
        const TableSchema& table = database.tables[t];
        if (table.name.empty() || table.owner.empty()) {
            const std::string at = Indexed(path + ".tables", t);
            CheckName(table.name, at + ".name");
            CheckName(table.owner, at + ".owner");
        }
        CheckScriptName(table.name, [&] { return Indexed(path + ".tables", t) + ".name"; });
        CheckScriptName(table.owner, [&] { return Indexed(path + ".tables", t) + ".owner"; });
        const auto [it, added] =
            objects.emplace(SnapshotNames::QualifiedKey(table.owner, table.name, cs), t);
        if (!added) {
            Refuse(Indexed(path + ".tables", t) + ".name",
                   "table '" + table.name + "' is already " + placeOf(it->second) +
                       " of the database");
        }
        CheckColumns(table, Indexed(path + ".tables", t), cs);
    }
    for (std::size_t p = 0; p < database.procedures.size(); ++p) {
        const ProcedureSchema& procedure = database.procedures[p];
        if (procedure.name.empty() || procedure.owner.empty()) {
            const std::string at = Indexed(path + ".procedures", p);
            CheckName(procedure.name, at + ".name");
            CheckName(procedure.owner, at + ".owner");
        }
        const auto [it, added] =
            objects.emplace(SnapshotNames::QualifiedKey(procedure.owner, procedure.name, cs),
                            database.tables.size() + p);
        if (!added) {
            Refuse(Indexed(path + ".procedures", p) + ".name",
                   "the name '" + procedure.name + "' is already taken by " + placeOf(it->second) +
                       " of the database");
        }
    }
}

}  // namespace

void CheckSchemaSnapshot(const SchemaSnapshot& snapshot) {
    // Database names follow the server's collation, which is case-insensitive by default.
    std::unordered_map<std::string, std::size_t> names;
    for (std::size_t d = 0; d < snapshot.databases.size(); ++d) {
        const DatabaseSchema& database = snapshot.databases[d];
        const std::string at = Indexed("databases", d);
        CheckDatabase(database, at);
        const auto [it, added] = names.emplace(SnapshotNames::Key(database.name, false), d);
        if (!added) {
            Refuse(at + ".name", "database '" + database.name + "' is already databases[" +
                                     std::to_string(it->second) + "]");
        }
    }
}

}  // namespace varnel::snapshot
