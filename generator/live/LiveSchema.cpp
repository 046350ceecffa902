/*
 * Copies a loaded database into plain snapshot data: first the database-wide facts, then the
 * principals, the tables with their columns and keys, and last the procedures with their texts.
 * Tables come from what the database already holds, while permissions and principals go through
 * its query methods. An error thrown on the way leaves no partial result, since the schema is
 * handed out only at the end.
 */
#include "generator/live/LiveSchema.h"

#include <algorithm>
#include <utility>

#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/Table.h"
#include "generator/live/Collation.h"
#include "generator/live/LiveColumn.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/LiveStoredProcedure.h"
#include "generator/live/LiveStoredProcedures.h"
#include "platform/SqlName.h"

namespace varnel::live {

using namespace varnel::snapshot;

DatabaseSchema LiveSchema::Read(LiveDatabase& database) {
    DatabaseSchema schema;
    schema.name = database.Name();
    schema.caseSensitive = database.CaseSensitive();
    const auto permissions = database.ProcedurePermissions();
    schema.canCreateProcedures = permissions.create;
    schema.canAlterProcedures = permissions.alter;
    schema.createOrAlter = database.HasCreateOrAlter();
    // Every role and user but public, which a snapshot always has; a name that could end a
    // script's line cannot be granted to, and would make the snapshot unreadable.
    for (const std::string& principal : database.Principals()) {
        if (!SameName(principal, "public", schema.caseSensitive) &&
            !platform::FirstControlCharacter(principal)) {
            schema.roles.push_back(principal);
        }
    }

    for (const auto& table : database.Tables()) {
        TableSchema tableSchema;
        tableSchema.name = table->Name();
        tableSchema.owner = table->Owner();
        tableSchema.systemObject = table->SystemObject();
        // Pairs of key position and column name, started afresh for each table, because the
        // columns need not come in key order.
        std::vector<std::pair<std::int32_t, std::string>> key;
        for (const auto& column : table->Columns()) {
            ColumnSchema columnSchema;
            columnSchema.name = column->Name();
            columnSchema.type = column->PhysicalDatatype();
            columnSchema.length = column->Length();
            columnSchema.precision = column->NumericPrecision();
            columnSchema.scale = column->NumericScale();
            columnSchema.identity = column->Identity();
            columnSchema.defaultText = column->DRIDefault()->Text();
            columnSchema.computed = column->Computed();
            columnSchema.generatedAlways = column->GeneratedAlways();
            // KeyOrdinal is LiveColumn's own method, reached only through the cast; a column of
            // another class would be left out of the key.
            if (const auto* live = dynamic_cast<const LiveColumn*>(column.get());
                live && live->KeyOrdinal() > 0) {
                key.emplace_back(live->KeyOrdinal(), column->Name());
            }
            tableSchema.columns.push_back(std::move(columnSchema));
        }
        // Pairs sort by position first: (2, "Line") and (1, "Order") give the key Order, Line. A
        // table without key columns keeps an empty primaryKey.
        std::sort(key.begin(), key.end());
        for (auto& [ordinal, name] : key) {
            tableSchema.primaryKey.push_back(std::move(name));
        }
        schema.tables.push_back(std::move(tableSchema));
    }

    for (const auto& procedure : database.Procedures().All()) {
        schema.procedures.push_back({procedure->Name(), procedure->Owner(), procedure->Text()});
    }
    return schema;
}

}  // namespace varnel::live
