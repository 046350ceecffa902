#include "generator/snapshot/SchemaSnapshot.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "generator/snapshot/SnapshotNames.h"

namespace varnel::snapshot {

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& fault) {
    throw platform::Error(kSnapshotError, path + ": " + fault);
}

std::string Indexed(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

void CheckName(const std::string& name, const std::string& path) {
    if (name.empty()) {
        Refuse(path, "must not be empty");
    }
}

// The path of column `c` of the table at `path`; made only when a fault is reported.
std::string ColumnPath(const std::string& path, std::size_t c) {
    return Indexed(path + ".columns", c);
}

void CheckColumns(const TableSchema& table, const std::string& path, bool caseSensitive) {
    if (table.columns.empty()) {
        Refuse(path + ".columns", "a table has at least one column");
    }
    std::unordered_map<std::string, std::size_t> seen;
    seen.reserve(table.columns.size());
    const ColumnSchema* identity = nullptr;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const ColumnSchema& column = table.columns[c];
        if (column.name.empty()) {
            Refuse(ColumnPath(path, c) + ".name", "must not be empty");
        }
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
        const auto [it, added] = seen.emplace(SnapshotNames::Key(column.name, caseSensitive), c);
        if (!added) {
            Refuse(ColumnPath(path, c) + ".name",
                   "column '" + column.name + "' is already columns[" + std::to_string(it->second) +
                       "] of the table");
        }
        if (column.identity) {
            if (identity != nullptr) {
                Refuse(ColumnPath(path, c) + ".identity",
                       "the table already has the identity column '" + identity->name + "'");
            }
            identity = &column;
        }
    }
    std::unordered_set<std::string> keyMembers;
    for (std::size_t k = 0; k < table.primaryKey.size(); ++k) {
        const std::string& member = table.primaryKey[k];
        const std::string key = SnapshotNames::Key(member, caseSensitive);
        if (!seen.contains(key)) {
            Refuse(Indexed(path + ".primaryKey", k), "the table has no column '" + member + "'");
        }
        if (!keyMembers.insert(key).second) {
            Refuse(Indexed(path + ".primaryKey", k),
                   "column '" + member + "' is named twice in the key");
        }
    }
}

void CheckDatabase(const DatabaseSchema& database, const std::string& path) {
    CheckName(database.name, path + ".name");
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
