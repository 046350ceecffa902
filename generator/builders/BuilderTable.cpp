#include "generator/builders/BuilderTable.h"

#include "generator/catalogue/Table.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel {

std::string ProcedureNameOf(std::string_view prefix, const Table& table, std::string_view suffix) {
    const std::string tableName = table.Name();
    std::string name;
    name.reserve(prefix.size() + tableName.size() + suffix.size());
    name += prefix;
    name += tableName;
    name += suffix;
    return name;
}

const Table& AssignedTable(const std::shared_ptr<Table>& table) {
    if (!table) {
        // The number and text of "Object variable not set", the fault this is.
        throw platform::Error(platform::errors::kObjectNotSet, platform::errors::kObjectNotSetText);
    }
    return *table;
}

}  // namespace varnel
