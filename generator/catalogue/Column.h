#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varnel {

class DRIDefault;

//! One column of a catalogue table. Every read gives the same answer for the length of a run;
//! any read may throw platform::Error when the catalogue fails.
class Column {
public:
    virtual ~Column() = default;
    //! The column's name as stored, without brackets.
    virtual std::string Name() const = 0;
    //! True when the column is a member of the table's primary key.
    virtual bool InPrimaryKey() const = 0;
    //! True for the table's identity column.
    virtual bool Identity() const = 0;
    //! The base system type's name as the catalogue reports it (normally lower case); a
    //! user-defined type gives its base type.
    virtual std::string PhysicalDatatype() const = 0;
    //! The declared length; characters for nchar/nvarchar; -1 for (max).
    virtual std::int32_t Length() const = 0;
    //! The declared precision of numeric/decimal columns.
    virtual std::int32_t NumericPrecision() const = 0;
    //! The declared scale of numeric/decimal columns.
    virtual std::int32_t NumericScale() const = 0;
    //! The column's default; never null (its Text is "" when the column has no default).
    virtual std::shared_ptr<varnel::DRIDefault> DRIDefault() const = 0;
    //! True for a computed column, whose value the server derives from the other columns.
    virtual bool Computed() const { return false; }
    //! True for a GENERATED ALWAYS column (a period or ledger column), which the server fills.
    virtual bool GeneratedAlways() const { return false; }
};

}  // namespace varnel
