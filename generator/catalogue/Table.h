#pragma once

#include <memory>
#include <string>
#include <vector>

namespace varnel {

class Column;
class PrimaryKey;

//! One table of a catalogue database. Reads may throw platform::Error when the catalogue fails.
class Table {
public:
    virtual ~Table() = default;
    //! The table's name without owner or brackets.
    virtual std::string Name() const = 0;
    //! The schema that owns the table, e.g. "dbo".
    virtual std::string Owner() const = 0;
    //! True for system tables, which a run passes over.
    virtual bool SystemObject() const = 0;
    //! Null exactly when the table has no primary key.
    virtual std::shared_ptr<varnel::PrimaryKey> PrimaryKey() const = 0;
    //! The columns in the table's column order. The same collection for the life of the table.
    virtual const std::vector<std::shared_ptr<Column>>& Columns() const = 0;
};

}  // namespace varnel
