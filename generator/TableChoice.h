#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace varnel {

class Table;

//! The tables that a run's patterns choose (GenerationOptions::tables and ::excludes), prepared
//! once so that choosing among the tables of a large database costs a hash lookup per table for
//! patterns without wildcards, whatever their number.
//!
//! Patterns are shell patterns (fnmatch: * ? [...] and \ to take the next character as it
//! stands) matched with letter case not counting (ASCII letters). A pattern with a dot is matched
//! against "schema.table", the default schema being "dbo"; one without, against the table's
//! name in any schema.
class TableChoice {
public:
    TableChoice() = default;
    TableChoice(const std::vector<std::string>& tables, const std::vector<std::string>& excludes);

    //! True when no pattern narrows the choice.
    bool ChoosesEveryTable() const noexcept { return tables_.Empty() && excludes_.Empty(); }

    //! True when the table named `name` in schema `owner` matches one of the tables' patterns
    //! (or there are none) and none of the exclusions.
    bool Chooses(std::string_view owner, std::string_view name) const;

    //! As above for a catalogue table; reads its Name, and its Owner only when a pattern names
    //! a schema.
    bool Chooses(const Table& table) const;

    //! The tables' patterns, in the order given, that match none of `tables` that are not
    //! system tables (missing entries are passed over), whatever the exclusions say.
    std::vector<std::string> PatternsMatchingNone(
        const std::vector<std::shared_ptr<Table>>& tables) const;

private:
    class Patterns {
    public:
        explicit Patterns(const std::vector<std::string>& patterns = {});
        bool Empty() const noexcept { return empty_; }
        bool NamesSchemas() const noexcept { return namesSchemas_; }
        //! `foldedName` and `foldedQualified` in lower case; the latter "" when no pattern
        //! names a schema.
        bool Match(const std::string& foldedName, const std::string& foldedQualified) const;

    private:
        std::unordered_set<std::string> names_;
        std::unordered_set<std::string> qualified_;
        std::vector<std::string> wildNames_;
        std::vector<std::string> wildQualified_;
        bool empty_ = true;
        bool namesSchemas_ = false;
    };

    bool Match(const std::string& foldedName, const std::string& foldedQualified) const;

    Patterns tables_;
    Patterns excludes_;
    //! The tables' patterns as given.
    std::vector<std::string> tablePatterns_;
};

}  // namespace varnel
