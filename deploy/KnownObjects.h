#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindle {

//! What one database of a Babelfish server held of the names of a description file when they
//! were asked about together, kept true while the run creates objects in it: an object created
//! since counts as existing for every later name that means it, as the server's own lookup
//! would find it. Babelfish compares names by its collation, without regard to case; names are
//! compared here only where that agrees with ASCII letter case for certain, and otherwise the
//! answer is left to the server.
class KnownObjects {
public:
    //! For the database `database` (plain) whose schemas are `schemas` (as sys.schemas names
    //! them); an object created under a name without a schema lands in `unqualifiedSchema`, or,
    //! when nullopt, in one not known here (a procedure's: the login's default schema).
    KnownObjects(const std::string& database, std::vector<std::string> schemas,
                 std::optional<std::string> unqualifiedSchema);

    //! The names of two parts, "[schema].[object]", whose OBJECT_ID tells whether the file's
    //! `name` exists: its own schema's when it names one (SqlIdentifier::Qualified), otherwise
    //! one in each schema of the database; none when the database has no schemas.
    std::vector<std::string> Lookups(const std::string& name) const;
    //! Records the server's answer for the file's `name`.
    void Answered(const std::string& name, bool exists);
    //! Records that the run created the file's `name`.
    void Created(const std::string& name);
    //! Whether the file's `name` exists now: the server's answer, or true when an object created
    //! since is the one it means. nullopt when only the server can tell: the name was not asked
    //! about, or an object created since might be it or not.
    std::optional<bool> Exists(const std::string& name) const;

private:
    enum class Match { No, Yes, Unknown };
    Match SameSchema(const std::string& asked, const std::string& made) const;
    Match InSchema(const std::optional<std::string>& asked,
                   const std::optional<std::string>& made) const;

    std::vector<std::string> schemas_;
    std::optional<std::string> unqualifiedSchema_;
    //! The longest schema name compared here.
    std::size_t schemaLimit_;
    //! The file's name -> the server's answer.
    std::map<std::string, bool> answers_;
    //! The object part of each comparable name created, lower-cased -> the schema of each
    //! (nullopt: not known here).
    std::map<std::string, std::vector<std::optional<std::string>>> made_;
    //! True once a name was created that is not compared here.
    bool madeIncomparable_ = false;
};

}  // namespace brindle
