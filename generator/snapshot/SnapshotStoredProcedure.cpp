/*
 * Holds one procedure's name, owner and text, and lets them change by two routes. Until the
 * procedure is added, the setters write the fields; afterwards they throw, and the text changes
 * only through Alter, which first asks the owning collection. The weak pointer to that collection
 * decides which route is open, and being weak, it doesn't make the two keep each other alive.
 */
#include "generator/snapshot/SnapshotStoredProcedure.h"

#include <utility>

#include "generator/snapshot/SchemaSnapshot.h"
#include "generator/snapshot/SnapshotStoredProcedures.h"
#include "platform/Error.h"

namespace varnel::snapshot {

SnapshotStoredProcedure::SnapshotStoredProcedure(std::string name, std::string owner,
                                                 std::string text,
                                                 std::weak_ptr<SnapshotStoredProcedures> procedures)
    : name_(std::move(name)),
      owner_(std::move(owner)),
      text_(std::make_shared<const std::string>(std::move(text))),
      procedures_(std::move(procedures)) {}

void SnapshotStoredProcedure::RefuseIfAdded(const char* what) const {
    // Added turns false again once the collection is destroyed: a procedure that outlives it takes
    // the setters and refuses Alter and Grant.
    if (Added()) {
        throw platform::Error(platform::errors::kSnapshotError,
                              std::string("The ") + what + " of procedure '" + name_ +
                                  "' cannot change once it is in the database.");
    }
}

void SnapshotStoredProcedure::SetName(const std::string& name) {
    RefuseIfAdded("name");
    name_ = name;
}

void SnapshotStoredProcedure::SetOwner(const std::string& owner) {
    RefuseIfAdded("owner");
    owner_ = owner.empty() ? "dbo" : owner;
}

void SnapshotStoredProcedure::SetText(const std::string& text) {
    RefuseIfAdded("text");
    text_ = std::make_shared<const std::string>(text);
}

void SnapshotStoredProcedure::SetSharedText(const SharedText& text) {
    RefuseIfAdded("text");
    text_ = text;
}

void SnapshotStoredProcedure::Alter(const std::string& text) {
    AlterShared(std::make_shared<const std::string>(text));
}

void SnapshotStoredProcedure::AlterShared(const SharedText& text) {
    const auto procedures = procedures_.lock();
    if (!procedures) {
        throw platform::Error(platform::errors::kSnapshotError,
                              "Procedure '" + name_ + "' is not part of a database.");
    }
    // Comes before the assignment, so that a refused Alter leaves the old text in place.
    procedures->CheckAlter();
    text_ = procedures->KeepsTexts() ? text : EmptyText();
}

void SnapshotStoredProcedure::Grant(const std::string& role) {
    const auto procedures = procedures_.lock();
    if (!procedures) {
        throw platform::Error(platform::errors::kSnapshotError,
                              "Procedure '" + name_ + "' is not part of a database.");
    }
    // Only the role is checked; no grant is recorded.
    procedures->CheckGrant(role);
}

}  // namespace varnel::snapshot
