/*
 * Builds one in-memory database from a checked description and can describe it again later. The
 * constructor splits the description into plain settings, table objects and one procedure
 * collection. Questions about roles, procedures and kept texts go to that collection, and Schema
 * joins the parts back together.
 */
#include "generator/snapshot/SnapshotDatabase.h"

#include <utility>

#include "generator/snapshot/ColumnTexts.h"
#include "generator/snapshot/SnapshotStoredProcedures.h"
#include "generator/snapshot/SnapshotTable.h"

namespace varnel::snapshot {

// The settings are copied, not moved, because Create is handed the schema after them. It runs
// before the body, so it gets the schema while the tables are still in it; the loop below moves
// them out.
SnapshotDatabase::SnapshotDatabase(DatabaseSchema schema)
    : name_(schema.name),
      caseSensitive_(schema.caseSensitive),
      canCreateProcedures_(schema.canCreateProcedures),
      canAlterProcedures_(schema.canAlterProcedures),
      createOrAlter_(schema.createOrAlter),
      roles_(schema.roles),
      procedures_(SnapshotStoredProcedures::Create(schema)) {
    tables_.reserve(schema.tables.size());
    // One pool serves all tables of the database, and they share its ownership.
    const auto texts = std::make_shared<ColumnTexts>();
    for (TableSchema& table : schema.tables) {
        tables_.push_back(std::make_shared<SnapshotTable>(std::move(table), caseSensitive_, texts));
    }
}

SnapshotDatabase::~SnapshotDatabase() = default;

varnel::StoredProcedures& SnapshotDatabase::StoredProcedures() {
    return *procedures_;
}

bool SnapshotDatabase::HasPrincipal(const std::string& name) {
    return procedures_->KnowsRole(name);
}

void SnapshotDatabase::KeepSavedTexts(bool keep) {
    procedures_->KeepTexts(keep);
}

DatabaseSchema SnapshotDatabase::Header() const {
    DatabaseSchema schema;
    schema.name = name_;
    schema.caseSensitive = caseSensitive_;
    schema.canCreateProcedures = canCreateProcedures_;
    schema.canAlterProcedures = canAlterProcedures_;
    schema.createOrAlter = createOrAlter_;
    schema.roles = roles_;
    return schema;
}

TableSchema SnapshotDatabase::TableSchemaAt(std::size_t t) const {
    // The cast holds because the constructor puts only SnapshotTable objects into tables_; at
    // throws std::out_of_range for a bad index.
    return static_cast<const SnapshotTable&>(*tables_.at(t)).Schema();
}

std::size_t SnapshotDatabase::ProcedureCount() const {
    return procedures_->Count();
}

ProcedureSchema SnapshotDatabase::ProcedureSchemaAt(std::size_t p) const {
    return procedures_->SchemaAt(p);
}

DatabaseSchema SnapshotDatabase::Schema() const {
    DatabaseSchema schema = Header();
    schema.tables.reserve(tables_.size());
    for (const auto& table : tables_) {
        schema.tables.push_back(static_cast<const SnapshotTable&>(*table).Schema());
    }
    schema.procedures = procedures_->Schemas();
    return schema;
}

}  // namespace varnel::snapshot
