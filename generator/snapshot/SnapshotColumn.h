#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "generator/Column.h"
#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

//! A column of the in-memory catalogue: fixed when loaded, so every read gives the same answer.
class SnapshotColumn : public Column {
public:
    //! The column that `schema` describes; `inPrimaryKey` as the table's key decides.
    SnapshotColumn(ColumnSchema schema, bool inPrimaryKey);

    std::string Name() const override { return schema_.name; }
    bool InPrimaryKey() const override { return inPrimaryKey_; }
    bool Identity() const override { return schema_.identity; }
    std::string PhysicalDatatype() const override { return schema_.type; }
    std::int32_t Length() const override { return schema_.length; }
    std::int32_t NumericPrecision() const override { return schema_.precision; }
    std::int32_t NumericScale() const override { return schema_.scale; }
    std::shared_ptr<varnel::DRIDefault> DRIDefault() const override { return default_; }
    bool Computed() const override { return schema_.computed; }
    bool GeneratedAlways() const override { return schema_.generatedAlways; }

    //! The column as a snapshot describes it.
    const ColumnSchema& Schema() const noexcept { return schema_; }

private:
    ColumnSchema schema_;
    bool inPrimaryKey_;
    std::shared_ptr<varnel::DRIDefault> default_;
};

}  // namespace varnel::snapshot
