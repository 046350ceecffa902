#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/catalogue/Table.h"
#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

class ColumnTexts;

//! A table of the in-memory catalogue, fixed when loaded.
class SnapshotTable : public Table {
public:
    //! The table that `schema` describes; key members are matched to columns by the database's
    //! case rule. The columns share the type names and defaults of `texts`, the database's.
    SnapshotTable(TableSchema schema, bool caseSensitive, std::shared_ptr<ColumnTexts> texts);

    std::string Name() const override { return name_; }
    std::string Owner() const override { return owner_; }
    bool SystemObject() const override { return systemObject_; }
    std::shared_ptr<varnel::PrimaryKey> PrimaryKey() const override { return primaryKey_; }
    const std::vector<std::shared_ptr<Column>>& Columns() const override { return columns_; }

    //! The table as a snapshot describes it.
    TableSchema Schema() const;

private:
    std::string name_;
    std::string owner_;
    bool systemObject_;
    std::vector<std::string> keyOrder_;
    std::shared_ptr<varnel::PrimaryKey> primaryKey_;
    std::vector<std::shared_ptr<Column>> columns_;
};

}  // namespace varnel::snapshot
