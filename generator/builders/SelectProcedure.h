#pragma once

#include "generator/builders/IProcedures.h"

#include <memory>
#include <string>
#include <utility>

namespace varnel {

//! Writes the procedure that returns the row whose key equals its parameters, or every row
//! of a table without a primary key. Written for every table.
class SelectProcedure : public IProcedures {
public:
    //! A builder whose procedure name begins with `prefix` (GenerationOptions::CheckPrefix).
    explicit SelectProcedure(std::string prefix = "zk_") : prefix_(std::move(prefix)) {}
    void Table(std::shared_ptr<varnel::Table> table) override;
    std::string ProcedureName() const override;
    std::string Parameters() const override;
    std::string SQLStatement() const override;
    std::string ProcedureType() const override;
    bool OkToScript() const override;

private:
    std::string prefix_;
    std::shared_ptr<varnel::Table> table_;
    // Whether the table had no primary key when it was assigned; the key is not looked at again.
    bool noPrimaryKey_ = true;
};

}  // namespace varnel
