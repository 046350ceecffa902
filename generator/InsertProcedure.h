#pragma once

#include "generator/IProcedures.h"

#include <memory>
#include <string>

namespace varnel {

//! Writes the procedure that inserts one row. A defaulted column takes its default when passed
//! null, and the identity value is handed back, so both are output parameters. Written for every
//! table.
class InsertProcedure : public IProcedures {
public:
    void Table(std::shared_ptr<varnel::Table> table) override;
    std::string ProcedureName() const override;
    std::string Parameters() const override;
    std::string SQLStatement() const override;
    std::string ProcedureType() const override;
    bool OkToScript() const override;

private:
    std::shared_ptr<varnel::Table> table_;
};

}  // namespace varnel
