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

void CheckColumns(const TableSchema& table, const std::string& path, bool caseSensitive) {
    if (table.columns.empty()) {
        Refuse(path + ".columns", "a table has at least one column");
    }
    std::unordered_map<std::string, std::size_t> seen;
    const ColumnSchema* identity = nullptr;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const ColumnSchema& column = table.columns[c];
        const std::string at = Indexed(path + ".columns", c);
        CheckName(column.name, at + ".name");
        CheckName(column.type, at + ".type");
        if (column.length < -1) {
            Refuse(at + ".length",
                   "must be -1 (max) or more, not " + std::to_string(column.length));
        }
        if (column.precision < 0) {
            Refuse(at + ".precision", "must not be negative");
        }
        if (column.scale < 0) {
            Refuse(at + ".scale", "must not be negative");
        }
        const auto [it, added] = seen.emplace(SnapshotNames::Key(column.name, caseSensitive), c);
        if (!added) {
            Refuse(at + ".name", "column '" + column.name + "' is already columns[" +
                                     std::to_string(it->second) + "] of the table");
        }
        if (column.identity) {
            if (identity != nullptr) {
                Refuse(at + ".identity",
                       "the table already has the identity column '" + identity->name + "'");
            }
            identity = &column;
        }
    }
    std::unordered_set<std::string> keyMembers;
    for (std::size_t k = 0; k < table.primaryKey.size(); ++k) {
        const std::string& member = table.primaryKey[k];
        const std::string at = Indexed(path + ".primaryKey", k);
        const std::string key = SnapshotNames::Key(member, caseSensitive);
        if (!seen.contains(key)) {
            Refuse(at, "the table has no column '" + member + "'");
        }
        if (!keyMembers.insert(key).second) {
            Refuse(at, "column '" + member + "' is named twice in the key");
        }
    }
}

void CheckDatabase(const DatabaseSchema& database, const std::string& path) {
    CheckName(database.name, path + ".name");
    const bool cs = database.caseSensitive;
    // Tables and procedures share one name space per schema, as on the server.
    std::unordered_map<std::string, std::string> objects;
    for (std::size_t t = 0; t < database.tables.size(); ++t) {
        const TableSchema& table = database.tables[t];
        const std::string at = Indexed(path + ".tables", t);
        CheckName(table.name, at + ".name");
        CheckName(table.owner, at + ".owner");
        const auto [it, added] = objects.emplace(
            SnapshotNames::QualifiedKey(table.owner, table.name, cs), Indexed("tables", t));
        if (!added) {
            Refuse(at + ".name",
                   "table '" + table.name + "' is already " + it->second + " of the database");
        }
        CheckColumns(table, at, cs);
    }
    for (std::size_t p = 0; p < database.procedures.size(); ++p) {
        const ProcedureSchema& procedure = database.procedures[p];
        const std::string at = Indexed(path + ".procedures", p);
        CheckName(procedure.name, at + ".name");
        CheckName(procedure.owner, at + ".owner");
        const auto [it, added] =
            objects.emplace(SnapshotNames::QualifiedKey(procedure.owner, procedure.name, cs),
                            Indexed("procedures", p));
        if (!added) {
            Refuse(at + ".name", "the name '" + procedure.name + "' is already taken by " +
                                     it->second + " of the database");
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
