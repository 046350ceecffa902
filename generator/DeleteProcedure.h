#pragma once

#include "generator/IProcedures.h"

#include <memory>
#include <string>

namespace varnel {

//! Writes the procedure that deletes the row whose key equals its parameters. Written only for
//! tables with a primary key, which is looked up at each read of OkToScript.
class DeleteProcedure : public IProcedures {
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
