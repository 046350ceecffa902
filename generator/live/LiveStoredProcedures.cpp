/*
 * Keeps a database's procedures in a vector, in order of arrival, with a hash index from schema
 * and name to positions in it. Insert and Add both go through Remember, which keeps the two in
 * step, and Item searches only them. Positions stay valid because nothing is removed or reordered.
 */
#include "generator/live/LiveStoredProcedures.h"

#include <utility>

#include "generator/live/Collation.h"
#include "generator/live/DatabaseContext.h"
#include "generator/live/LiveStoredProcedure.h"
#include "generator/live/ProcedureText.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::live {

LiveStoredProcedures::LiveStoredProcedures(std::shared_ptr<DatabaseContext> context)
    : context_(std::move(context)) {}

std::string LiveStoredProcedures::Key(const std::string& owner, const std::string& name) const {
    const bool caseSensitive = context_->CaseSensitive();
    std::string key = caseSensitive ? owner : FoldedName(owner);
    // The NUL byte keeps the parts apart: without it, schema "a" with name "bc" would share a key
    // with schema "ab" and name "c".
    key.push_back('\0');
    key += caseSensitive ? name : FoldedName(name);
    return key;
}

void LiveStoredProcedures::Remember(std::shared_ptr<LiveStoredProcedure> procedure) {
    // The size before the push is the index the new element gets: with three procedures held, the
    // fourth is recorded as 3. The key has to be built before the pointer is moved away.
    index_[Key(procedure->Owner(), procedure->Name())].push_back(procedures_.size());
    procedures_.push_back(std::move(procedure));
}

void LiveStoredProcedures::Insert(const std::string& owner, const std::string& name) {
    // No text is passed, so the definition is read from the server when Text is first called.
    Remember(std::make_shared<LiveStoredProcedure>(context_, name, owner));
}

std::shared_ptr<StoredProcedure> LiveStoredProcedures::Item(const std::string& name,
                                                            const std::string& owner) {
    const std::string schema = owner.empty() ? "dbo" : owner;
    const bool caseSensitive = context_->CaseSensitive();
    if (const auto found = index_.find(Key(schema, name)); found != index_.end()) {
        // The key only narrows the search; SameName decides under the database's case rule, and
        // the earliest match wins.
        for (const std::size_t position : found->second) {
            const auto& procedure = procedures_[position];
            if (SameName(procedure->Name(), name, caseSensitive) &&
                SameName(procedure->Owner(), schema, caseSensitive)) {
                return procedure;
            }
        }
    }
    throw platform::Error(platform::errors::kNotFound, "There is no stored procedure '" + schema +
                                                           "." + name + "' in database '" +
                                                           context_->Database() + "'.");
}

std::shared_ptr<StoredProcedure> LiveStoredProcedures::New() {
    return std::make_shared<LiveStoredProcedure>();
}

void LiveStoredProcedures::Add(const std::shared_ptr<StoredProcedure>& procedure) {
    auto live = std::dynamic_pointer_cast<LiveStoredProcedure>(procedure);
    if (live && live->Exists()) {
        throw platform::Error(
            platform::errors::kWrongProcedureState,
            "The stored procedure '" + live->Name() + "' is part of a database already.");
    }
    const std::string owner = procedure->Owner().empty() ? "dbo" : procedure->Owner();
    const std::string text = procedure->Text();
    // Runs before anything is recorded, so a refusal by the server leaves both the collection and
    // the procedure unchanged.
    context_->Execute(QualifyProcedureName(text, owner));
    if (live) {
        // The caller's own object becomes the stored one, so a later Alter or Grant on it reaches
        // this database.
        live->Attach(context_);
        Remember(std::move(live));
    } else {
        // Another implementation of StoredProcedure is not kept itself; a live object with its
        // name, schema and text stands for it.
        Remember(std::make_shared<LiveStoredProcedure>(context_, procedure->Name(), owner, text));
    }
}

}  // namespace varnel::live
