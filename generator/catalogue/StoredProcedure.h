#pragma once

#include <string>
#include <string_view>

#include "generator/catalogue/SharedText.h"

namespace varnel {

//! A stored procedure: either one fetched from StoredProcedures::Item, or a new one made by
//! StoredProcedures::New, named and given its text, and then added.
class StoredProcedure {
public:
    virtual ~StoredProcedure() = default;
    //! The name as stored, letter case included, without brackets or owner.
    virtual std::string Name() const = 0;
    //! Sets the name of a procedure that has not been added yet.
    virtual void SetName(const std::string& name) = 0;
    //! The schema of the procedure; "dbo" unless set otherwise.
    virtual std::string Owner() const = 0;
    //! Sets the schema of a procedure that has not been added yet.
    virtual void SetOwner(const std::string& owner) = 0;
    //! The procedure's full text.
    virtual std::string Text() const = 0;
    //! Sets the text of a procedure that has not been added yet.
    virtual void SetText(const std::string& text) = 0;
    //! As SetText, with a text that the caller keeps too: a catalogue that holds procedure texts
    //! may keep this one instead of a copy. This one copies it.
    virtual void SetSharedText(const SharedText& text) { SetText(*text); }
    //! Replaces the existing definition with `text`, which begins "CREATE PROCEDURE ".
    //! Throws platform::Error with the server's number and message when the server refuses.
    virtual void Alter(const std::string& text) = 0;
    //! As Alter, with a text that the caller keeps too (see SetSharedText). This one copies it.
    virtual void AlterShared(const SharedText& text) { Alter(*text); }
    //! Whether the server stores for this procedure the text that saving `text` (which begins
    //! "CREATE PROCEDURE ") would store: the stored text and that one compared as SameDefinition
    //! does. This one compares Text() with `text` itself; a catalogue whose save changes the text
    //! (live, the header's name gains its schema) compares with the text as changed.
    virtual bool StoresText(const std::string& text) const { return SameDefinition(Text(), text); }
    //! True when `stored` and `written` are one definition: equal but for a leading "CREATE" or
    //! "ALTER" keyword (any letter case; the server keeps the one its statement began with) and
    //! the white space that ends them. Nothing else is ignored.
    static bool SameDefinition(std::string_view stored, std::string_view written);
    //! Grants EXECUTE on the procedure, which is part of its database, to the database role or
    //! user `role` (quoted as a name). Throws platform::Error with the server's number and
    //! message when the server refuses (15151 for a role it does not know).
    virtual void Grant(const std::string& role) = 0;
};

}  // namespace varnel
