#pragma once

#include <memory>
#include <string>

namespace varnel {

class Table;

//! The contract of a procedure builder: given one table, it hands back the pieces of one stored
//! procedure. The run drives every builder through these operations without knowing its kind.
//! Nothing here catches errors: a failed catalogue read passes up unchanged.
class IProcedures {
public:
    virtual ~IProcedures() = default;
    //! Gives the builder the table to describe (shared, not copied). Assigned once, before any
    //! read.
    virtual void Table(std::shared_ptr<varnel::Table> table) = 0;
    //! The procedure's name without brackets; the same text on every read.
    virtual std::string ProcedureName() const = 0;
    //! Parameter lines joined by ",\r\n"; "" when the procedure takes none.
    virtual std::string Parameters() const = 0;
    //! The procedure's body: everything after the line "AS".
    virtual std::string SQLStatement() const = 0;
    //! "Select", "Delete", "Update" or "Insert": also the results field for the outcome.
    virtual std::string ProcedureType() const = 0;
    //! Whether this kind of procedure is written for the table at all.
    virtual bool OkToScript() const = 0;
};

}  // namespace varnel
