/*
 * Sends each create, alter or grant through the saver's own context, with the statement built by
 * the ProcedureText functions.
 */
#include "generator/live/LiveProcedureSaver.h"

#include <utility>

#include "generator/live/DatabaseContext.h"
#include "generator/live/ProcedureText.h"

namespace varnel::live {

namespace {

// An empty owner means schema dbo, so the statement builders are given a schema in either case.
std::string Schema(const std::string& owner) {
    return owner.empty() ? "dbo" : owner;
}

}  // namespace

LiveProcedureSaver::LiveProcedureSaver(std::shared_ptr<DatabaseContext> context)
    : context_(std::move(context)) {}

LiveProcedureSaver::~LiveProcedureSaver() = default;

// The name argument goes unused here and in Alter: the text itself has to name the procedure.
void LiveProcedureSaver::Create(const std::string& owner, const std::string&,
                                const SharedText& text) {
    context_->Execute(QualifyProcedureName(*text, Schema(owner)));
}

void LiveProcedureSaver::Alter(const std::string& owner, const std::string&,
                               const SharedText& text) {
    // The text is turned into its ALTER form first, and the schema is applied to that result.
    context_->Execute(QualifyProcedureName(AlterProcedureText(*text), Schema(owner)));
}

void LiveProcedureSaver::Grant(const std::string& owner, const std::string& name,
                               const std::string& role) {
    context_->Execute(GrantStatement(Schema(owner), name, role));
}

}  // namespace varnel::live
