#pragma once

#include <memory>
#include <optional>
#include <string>

#include "generator/catalogue/StoredProcedure.h"

namespace varnel::live {

class DatabaseContext;

//! A stored procedure of a live database, or a new one that has not been added yet. An existing
//! procedure keeps its database's connection alive, so that Alter can still reach the server.
class LiveStoredProcedure : public StoredProcedure {
public:
    //! A new procedure, named and given its text before it is added.
    LiveStoredProcedure() = default;
    //! A procedure that exists in the database of `context`, with its name and schema as stored.
    //! `text` is its definition when known; otherwise Text reads it from the server on demand.
    LiveStoredProcedure(std::shared_ptr<DatabaseContext> context, std::string name,
                        std::string owner, std::optional<std::string> text = std::nullopt);

    //! True once the procedure is part of a database (fetched from it, or added to it).
    bool Exists() const noexcept { return context_ != nullptr; }
    //! Marks a new procedure as added to the database of `context`.
    void Attach(std::shared_ptr<DatabaseContext> context);

    std::string Name() const override { return name_; }
    //! Throws platform::Error for a procedure that exists already.
    void SetName(const std::string& name) override;
    std::string Owner() const override { return owner_; }
    //! Throws platform::Error for a procedure that exists already.
    void SetOwner(const std::string& owner) override;
    //! The procedure's full text; for one fetched from the server, its stored definition ("" when
    //! the server shows none, as for an encrypted procedure).
    std::string Text() const override;
    //! Throws platform::Error for a procedure that exists already.
    void SetText(const std::string& text) override;
    //! Sends `text` with its leading CREATE PROCEDURE turned into ALTER PROCEDURE, as one batch in
    //! the procedure's database, with the name qualified by the procedure's schema. Throws
    //! platform::Error from the server, or for a procedure that does not exist yet.
    void Alter(const std::string& text) override;
    void Grant(const std::string& role) override;
    //! Compares the server's definition with `text` as a save sends it: the header's name
    //! qualified by the procedure's schema (QualifyProcedureName).
    bool StoresText(const std::string& text) const override;

private:
    std::shared_ptr<DatabaseContext> context_;
    std::string name_;
    std::string owner_ = "dbo";
    mutable std::optional<std::string> text_;
};

}  // namespace varnel::live
