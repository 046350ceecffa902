/*
 * Decides which tables a run takes by testing names against a list of chosen patterns and a list
 * of excluded ones. Each list is sorted once into hash sets for plain patterns and vectors for
 * wildcard ones, split again by whether the pattern has a dot. Patterns and table names are both
 * folded to lower case, so plain comparison and fnmatch without flags are enough. Both Chooses
 * overloads end in the same Match, while PatternsMatchingNone builds its own index, because it
 * must know which pattern matched and not just that one did.
 */
#include "generator/TableChoice.h"

#include <fnmatch.h>

#include <unordered_map>

#include "generator/catalogue/Table.h"
#include "platform/AsciiCase.h"

namespace varnel {

namespace {

// ASCII letters in lower case, as fnmatch's FNM_CASEFOLD compares them.
std::string Folded(std::string_view text) {
    return platform::AsciiLower(text);
}

bool IsWild(const std::string& pattern) {
    // A backslash counts as wild because only fnmatch reads it as an escape; a hash lookup would
    // look for the backslash itself.
    return pattern.find_first_of("*?[\\") != std::string::npos;
}

std::string Qualified(std::string_view owner, std::string_view name) {
    // An empty owner becomes "dbo", so a pattern such as "dbo.order" also finds a table that
    // reports no schema.
    return std::string(owner.empty() ? "dbo" : owner) + "." + std::string(name);
}

}  // namespace

TableChoice::Patterns::Patterns(const std::vector<std::string>& patterns)
    : empty_(patterns.empty()) {
    for (const std::string& pattern : patterns) {
        const bool schema = pattern.find('.') != std::string::npos;
        // Stays true once one pattern has a dot; callers rely on it to decide whether the
        // "schema.table" text must be built.
        namesSchemas_ = namesSchemas_ || schema;
        std::string folded = Folded(pattern);
        if (IsWild(pattern)) {
            (schema ? wildQualified_ : wildNames_).push_back(std::move(folded));
        } else {
            (schema ? qualified_ : names_).insert(std::move(folded));
        }
    }
}

bool TableChoice::Patterns::Match(const std::string& foldedName,
                                  const std::string& foldedQualified) const {
    // The exact lookups come first because they cost the same however many patterns there are; the
    // wildcard lists below are walked one by one.
    if (names_.contains(foldedName) || (namesSchemas_ && qualified_.contains(foldedQualified))) {
        return true;
    }
    for (const std::string& pattern : wildNames_) {
        if (::fnmatch(pattern.c_str(), foldedName.c_str(), 0) == 0) {
            return true;
        }
    }
    // This list holds only patterns with a dot, so when it has entries NamesSchemas is true and
    // the caller has filled foldedQualified. With no flags, "*" also crosses dots: "sales.*"
    // matches "sales.order.old".
    for (const std::string& pattern : wildQualified_) {
        if (::fnmatch(pattern.c_str(), foldedQualified.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

TableChoice::TableChoice(const std::vector<std::string>& tables,
                         const std::vector<std::string>& excludes)
    : tables_(tables), excludes_(excludes), tablePatterns_(tables) {}

bool TableChoice::Chooses(std::string_view owner, std::string_view name) const {
    if (ChoosesEveryTable()) {
        return true;
    }
    // Either list may need the schema, and both get the same two strings, so one dotted exclusion
    // is enough to have the qualified name built.
    const bool schemas = tables_.NamesSchemas() || excludes_.NamesSchemas();
    return Match(Folded(name), schemas ? Folded(Qualified(owner, name)) : std::string());
}

bool TableChoice::Chooses(const Table& table) const {
    if (ChoosesEveryTable()) {
        return true;
    }
    const std::string name = table.Name();
    if (!tables_.NamesSchemas() && !excludes_.NamesSchemas()) {
        return Match(Folded(name), std::string());
    }
    return Match(Folded(name), Folded(Qualified(table.Owner(), name)));
}

std::vector<std::string> TableChoice::PatternsMatchingNone(
    const std::vector<std::shared_ptr<Table>>& tables) const {
    // One pass over the tables, which ends once every pattern has matched: the patterns without
    // wildcards are looked up, the others matched while they have matched nothing. As in
    // Chooses, a pattern with a dot is read against "schema.table", one without against the name.
    struct Wild {
        std::size_t pattern;
        std::string folded;
        bool dotted;
    };
    // A multimap, since patterns that differ only in case share a key: "Order" and "ORDER" both
    // fold to "order", and each index must be marked as matched.
    std::unordered_multimap<std::string, std::size_t> names;
    std::unordered_multimap<std::string, std::size_t> qualifiedNames;
    std::vector<Wild> wild;
    for (std::size_t p = 0; p < tablePatterns_.size(); ++p) {
        const std::string& pattern = tablePatterns_[p];
        const bool dotted = pattern.find('.') != std::string::npos;
        if (IsWild(pattern)) {
            wild.push_back({p, Folded(pattern), dotted});
        } else {
            (dotted ? qualifiedNames : names).emplace(Folded(pattern), p);
        }
    }
    const bool schemas = tables_.NamesSchemas();
    std::vector<bool> matched(tablePatterns_.size(), false);
    std::size_t left = tablePatterns_.size();
    const auto hit = [&](std::size_t p) {
        // Several tables can match one pattern, such as the same name in two schemas. Counting it
        // twice would bring left to zero too early, or wrap it below zero.
        if (!matched[p]) {
            matched[p] = true;
            --left;
        }
    };
    const auto lookUp = [&](const std::unordered_multimap<std::string, std::size_t>& patterns,
                            const std::string& key) {
        const auto [first, last] = patterns.equal_range(key);
        for (auto entry = first; entry != last; ++entry) {
            hit(entry->second);
        }
    };
    for (const auto& table : tables) {
        // With no patterns at all, left starts at zero and no table is read.
        if (left == 0) {
            break;
        }
        if (!table || table->SystemObject()) {
            continue;
        }
        const std::string name = table->Name();
        const std::string foldedName = Folded(name);
        const std::string foldedQualified =
            schemas ? Folded(Qualified(table->Owner(), name)) : std::string();
        lookUp(names, foldedName);
        // When schemas is false, foldedQualified is empty, but then no dotted pattern exists to be
        // tested against it.
        if (schemas) {
            lookUp(qualifiedNames, foldedQualified);
        }
        for (const Wild& pattern : wild) {
            if (!matched[pattern.pattern] &&
                ::fnmatch(pattern.folded.c_str(),
                          (pattern.dotted ? foldedQualified : foldedName).c_str(), 0) == 0) {
                hit(pattern.pattern);
            }
        }
    }
    std::vector<std::string> unmatched;
    for (std::size_t p = 0; p < tablePatterns_.size(); ++p) {
        if (!matched[p]) {
            // The pattern goes back as the user typed it, not folded.
            unmatched.push_back(tablePatterns_[p]);
        }
    }
    return unmatched;
}

bool TableChoice::Match(const std::string& foldedName, const std::string& foldedQualified) const {
    // An empty list of tables lets every name through, whereas an empty list of exclusions stops
    // none. An exclusion wins over a choice: with tables "order*" and excludes "orderold",
    // "orders" is taken and "orderold" is not.
    if (!tables_.Empty() && !tables_.Match(foldedName, foldedQualified)) {
        return false;
    }
    return excludes_.Empty() || !excludes_.Match(foldedName, foldedQualified);
}

}  // namespace varnel
