#pragma once

#include "generator/builders/IProcedures.h"

#include <memory>
#include <string>
#include <utility>

namespace varnel {

//! Writes the procedure that deletes the row whose key equals its parameters. Written only for
//! tables with a primary key, which is looked up at each read of OkToScript.
class DeleteProcedure : public IProcedures {
public:
    //! A builder whose procedure name begins with `prefix` (GenerationOptions::CheckPrefix). With
    //! `rowVersionCheck`, a table with a rowversion column gets RowVersionCheck's delete: the row
    //! is deleted only while it holds the value the caller read.
    explicit DeleteProcedure(std::string prefix = "zk_", bool rowVersionCheck = false)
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
