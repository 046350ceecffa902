#include "generator/TableChoice.h"

#include <fnmatch.h>

#include "generator/Table.h"
#include "platform/AsciiCase.h"

namespace varnel {

namespace {

// ASCII letters in lower case, as fnmatch's FNM_CASEFOLD compares them.
std::string Folded(std::string_view text) {
    return platform::AsciiLower(text);
}

bool IsWild(const std::string& pattern) {
    return pattern.find_first_of("*?[\\") != std::string::npos;
}

std::string Qualified(std::string_view owner, std::string_view name) {
    return std::string(owner.empty() ? "dbo" : owner) + "." + std::string(name);
}

}  // namespace

TableChoice::Patterns::Patterns(const std::vector<std::string>& patterns)
    : empty_(patterns.empty()) {
    for (const std::string& pattern : patterns) {
        const bool schema = pattern.find('.') != std::string::npos;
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
    if (names_.contains(foldedName) || (namesSchemas_ && qualified_.contains(foldedQualified))) {
        return true;
    }
    for (const std::string& pattern : wildNames_) {
        if (::fnmatch(pattern.c_str(), foldedName.c_str(), 0) == 0) {
            return true;
        }
    }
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
    std::vector<std::string> unmatched;
    for (const std::string& pattern : tablePatterns_) {
        // One pattern at a time, as Chooses reads it.
        const Patterns one({pattern});
        bool matched = false;
        for (const auto& table : tables) {
            if (!table || table->SystemObject()) {
                continue;
            }
            const std::string name = Folded(table->Name());
            if (one.Match(name, one.NamesSchemas()
                                    ? Folded(Qualified(table->Owner(), table->Name()))
                                    : std::string())) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            unmatched.push_back(pattern);
        }
    }
    return unmatched;
}

bool TableChoice::Match(const std::string& foldedName, const std::string& foldedQualified) const {
    if (!tables_.Empty() && !tables_.Match(foldedName, foldedQualified)) {
        return false;
    }
    return excludes_.Empty() || !excludes_.Match(foldedName, foldedQualified);
}

}  // namespace varnel
