#pragma once

#include <memory>
#include <string>

#include "generator/catalogue/ProcedureSaver.h"

namespace varnel::live {

class DatabaseContext;

//! Saves over a connection of its own to one live database, sending the very statements that
//! LiveStoredProcedures::Add, LiveStoredProcedure::Alter and Grant send (ProcedureText).
class LiveProcedureSaver : public ProcedureSaver {
public:
    //! Saves through `context`, whose connection no other object uses.
    explicit LiveProcedureSaver(std::shared_ptr<DatabaseContext> context);
    ~LiveProcedureSaver() override;

    void Create(const std::string& owner, const std::string& name, const SharedText& text) override;
    void Alter(const std::string& owner, const std::string& name, const SharedText& text) override;
    void Grant(const std::string& owner, const std::string& name, const std::string& role) override;

private:
    std::shared_ptr<DatabaseContext> context_;
};

}  // namespace varnel::live
