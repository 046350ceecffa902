#pragma once

#include <memory>
#include <string>

#include "generator/catalogue/StoredProcedure.h"

namespace varnel::snapshot {

class SnapshotStoredProcedures;

//! A stored procedure of the in-memory catalogue: a new one until it is added, then the one
//! object that its database's StoredProcedures hands out for that name.
class SnapshotStoredProcedure : public StoredProcedure {
public:
    //! A new procedure: no name, owner "dbo", no text, not part of any database.
    SnapshotStoredProcedure() = default;
    //! A procedure that already belongs to `procedures`.
    SnapshotStoredProcedure(std::string name, std::string owner, std::string text,
                            std::weak_ptr<SnapshotStoredProcedures> procedures);

    std::string Name() const override { return name_; }
    //! Throws platform::Error once the procedure has been added.
    void SetName(const std::string& name) override;
    std::string Owner() const override { return owner_; }
    //! Throws platform::Error once the procedure has been added; "" means "dbo".
    void SetOwner(const std::string& owner) override;
    std::string Text() const override { return *text_; }
    //! Throws platform::Error once the procedure has been added.
    void SetText(const std::string& text) override;
    //! As SetText; keeps `text` itself, not a copy.
    void SetSharedText(const SharedText& text) override;
    //! Keeps `text` as the new definition, unchanged, so that the saved snapshot holds what was
    //! sent. Throws platform::Error 262 when the database does not let the login alter
    //! procedures, and an error when the procedure is not part of a database.
    void Alter(const std::string& text) override;
    //! As Alter; keeps `text` itself, not a copy.
    void AlterShared(const SharedText& text) override;
    void Grant(const std::string& role) override;

    //! True once the procedure belongs to a database.
    bool Added() const noexcept { return !procedures_.expired(); }

private:
    friend class SnapshotStoredProcedures;

    void RefuseIfAdded(const char* what) const;

    std::string name_;
    std::string owner_ = "dbo";
    //! Shared with the run that wrote it, so that a large run holds each text once.
    SharedText text_ = EmptyText();
    std::weak_ptr<SnapshotStoredProcedures> procedures_;
};

}  // namespace varnel::snapshot
