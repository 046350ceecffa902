#pragma once

#include "generator/builders/IProcedures.h"

#include <memory>
#include <string>
#include <utility>

namespace varnel {

//! Writes the procedure that sets every column of the row found by the old values of its key,
//! which are passed as the "@ORIGINAL_" parameters, so that a call can change the key too.
//! Written only for tables with a primary key.
class UpdateProcedure : public IProcedures {
public:
    //! A builder whose procedure name begins with `prefix` (GenerationOptions::CheckPrefix). With
    //! `rowVersionCheck`, a table with a rowversion column gets RowVersionCheck's update: the row
    //! is changed only while it holds the value the caller read, and the new value is handed back
    //! in the output parameter named after the column.
    explicit UpdateProcedure(std::string prefix = "zk_", bool rowVersionCheck = false)
        : prefix_(std::move(prefix)), rowVersionCheck_(rowVersionCheck) {}
    void Table(std::shared_ptr<varnel::Table> table) override;
    std::string ProcedureName() const override;
    std::string Parameters() const override;
    std::string SQLStatement() const override;
    std::string ProcedureType() const override;
    bool OkToScript() const override;

private:
    std::string prefix_;
    bool rowVersionCheck_;
    std::shared_ptr<varnel::Table> table_;
};

}  // namespace varnel
