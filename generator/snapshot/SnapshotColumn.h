#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "generator/catalogue/Column.h"
#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

class ColumnTexts;

//! A column of the in-memory catalogue: fixed when loaded, so every read gives the same answer.
//! Kept small, as a large catalogue holds many: the type name and the default are the ones that
//! the database's ColumnTexts keeps, and a table keeps its columns in one block (see
//! SnapshotTable), which keeps the ColumnTexts too.
class SnapshotColumn : public Column {
public:
    //! The column that `schema` describes; `inPrimaryKey` as the table's key decides. Its type
    //! name and default come from `texts`, which must outlive the column.
    SnapshotColumn(ColumnSchema schema, bool inPrimaryKey, ColumnTexts& texts);

    std::string Name() const override { return name_; }
    bool InPrimaryKey() const override { return inPrimaryKey_; }
    bool Identity() const override { return identity_; }
    std::string PhysicalDatatype() const override { return *type_; }
    std::int32_t Length() const override { return length_; }
    std::int32_t NumericPrecision() const override { return precision_; }
    std::int32_t NumericScale() const override { return scale_; }
    std::shared_ptr<varnel::DRIDefault> DRIDefault() const override { return default_; }
    bool Computed() const override { return computed_; }
    bool GeneratedAlways() const override { return generatedAlways_; }

    //! The column as a snapshot describes it.
    ColumnSchema Schema() const;

private:
    std::string name_;
    const std::string* type_;
    std::shared_ptr<varnel::DRIDefault> default_;
    std::int32_t length_;
    std::int32_t precision_;
    std::int32_t scale_;
    bool inPrimaryKey_;
    bool identity_;
    bool computed_;
    bool generatedAlways_;
};

}  // namespace varnel::snapshot
