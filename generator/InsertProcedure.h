#pragma once

#include "generator/IProcedures.h"

#include <memory>
#include <string>
#include <utility>

namespace varnel {

//! Writes the procedure that inserts one row. A defaulted column takes its default when passed
//! null, and the identity value is handed back, so both are output parameters. Written for every
//! table.
class InsertProcedure : public IProcedures {
public:
    //! A builder whose procedure name begins with `prefix` (GenerationOptions::CheckPrefix).
    explicit InsertProcedure(std::string prefix = "zk_") : prefix_(std::move(prefix)) {}
    void Table(std::shared_ptr<varnel::Table> table) override;
    std::string ProcedureName() const override;
    std::string Parameters() const override;
    std::string SQLStatement() const override;
    std::string ProcedureType() const override;
    bool OkToScript() const override;

private:
    std::string prefix_;
    std::shared_ptr<varnel::Table> table_;
};

}  // namespace varnel
