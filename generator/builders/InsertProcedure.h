#pragma once

#include "generator/builders/IProcedures.h"

#include <memory>
#include <string>
#include <utility>

namespace varnel {

//! Writes the procedure that inserts one row. A defaulted column takes its default when passed
//! null, and the identity value is handed back, so both are output parameters. Written for every
//! table.
class InsertProcedure : public IProcedures {
public:
    //! A builder whose procedure name begins with `prefix` (GenerationOptions::CheckPrefix). With
    //! `returnsRow`, the procedure ends by selecting the row as stored, every column in table
    //! order: found by its identity value (SCOPE_IDENTITY, which no trigger changes), else by its
    //! key's parameters when the key has only columns that the insert gives values; else the
    //! values the insert stored are caught by OUTPUT ... INTO a table variable (a plain OUTPUT is
    //! refused on a table with triggers) and selected from it.
    explicit InsertProcedure(std::string prefix = "zk_", bool returnsRow = false)
        : prefix_(std::move(prefix)), returnsRow_(returnsRow) {}
    void Table(std::shared_ptr<varnel::Table> table) override;
    std::string ProcedureName() const override;
    std::string Parameters() const override;
    std::string SQLStatement() const override;
    std::string ProcedureType() const override;
    bool OkToScript() const override;

private:
    std::string prefix_;
    bool returnsRow_;
    std::shared_ptr<varnel::Table> table_;
};

}  // namespace varnel
