/*
 * Keeps a procedure's name, schema and text locally and reaches the server only through the shared
 * DatabaseContext. A null context_ marks a procedure that is still new: the setters work only
 * then, while Alter and Grant need the context that the constructor or Attach supplies. The text
 * is fetched on first use and cached, and StoresText compares against that cached value.
 */
#include "generator/live/LiveStoredProcedure.h"

#include <utility>

#include "generator/live/DatabaseContext.h"
#include "generator/live/ProcedureText.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"

namespace varnel::live {

namespace {

[[noreturn]] void ThrowExists(const std::string& name) {
    throw platform::Error(platform::errors::kWrongProcedureState,
                          "The stored procedure '" + name +
                              "' is part of its database already; change it with Alter.");
}

}  // namespace

LiveStoredProcedure::LiveStoredProcedure(std::shared_ptr<DatabaseContext> context, std::string name,
                                         std::string owner, std::optional<std::string> text)
    : context_(std::move(context)),
      name_(std::move(name)),
      owner_(std::move(owner)),
      text_(std::move(text)) {}

void LiveStoredProcedure::Attach(std::shared_ptr<DatabaseContext> context) {
    context_ = std::move(context);
}

void LiveStoredProcedure::SetName(const std::string& name) {
    if (Exists()) {
        ThrowExists(name_);
    }
    name_ = name;
}

void LiveStoredProcedure::SetOwner(const std::string& owner) {
    if (Exists()) {
        ThrowExists(name_);
    }
    // An empty schema falls back to dbo, the default that LiveStoredProcedures::Item and Add apply
    // too.
    owner_ = owner.empty() ? "dbo" : owner;
}

std::string LiveStoredProcedure::Text() const {
    // A definition the server does not show is cached as "", so it is asked for once and not on
    // every call. A new procedure has no context to ask and gives "" without caching it.
    if (!text_ && context_) {
        text_ = context_->Definition(owner_, name_).value_or("");
    }
    return text_.value_or("");
}

void LiveStoredProcedure::SetText(const std::string& text) {
    if (Exists()) {
        ThrowExists(name_);
    }
    text_ = text;
}

void LiveStoredProcedure::Alter(const std::string& text) {
    if (!Exists()) {
        throw platform::Error(
            platform::errors::kWrongProcedureState,
            "The stored procedure '" + name_ + "' is not part of a database yet; add it first.");
    }
    // AlterProcedureText goes first because it insists on CREATE; QualifyProcedureName accepts the
    // ALTER it produces.
    context_->Execute(QualifyProcedureName(AlterProcedureText(text), owner_));
    // Reached only when the server took the batch; a refusal throws and leaves the cached text as
    // it was.
    text_ = text;
}

bool LiveStoredProcedure::StoresText(const std::string& text) const {
    return SameDefinition(Text(), QualifyProcedureName(text, owner_));
}

void LiveStoredProcedure::Grant(const std::string& role) {
    if (!Exists()) {
        throw platform::Error(
            platform::errors::kWrongProcedureState,
            "The stored procedure '" + name_ + "' is not part of a database yet; add it first.");
    }
    context_->Execute(GrantStatement(owner_, name_, role));
}

}  // namespace varnel::live
