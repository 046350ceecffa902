/*
 * Moves names between their form in a statement and their form in the catalogue. The platform
 * helpers decide what is regular, delimited or in need of brackets; removing brackets and
 * splitting off a schema are done here.
 */
#include "deploy/SqlIdentifier.h"

#include "platform/SqlName.h"

namespace brindle {

bool SqlIdentifier::IsRegular(const std::string& name) {
    return platform::StandsUnbracketed(name, platform::kDescriptionNames);
}

bool SqlIdentifier::IsDelimited(const std::string& name) {
    return platform::IsDelimitedIdentifier(name);
}

std::string SqlIdentifier::Written(const std::string& name) {
    return platform::WrittenName(name, platform::kDescriptionNames);
}

std::string SqlIdentifier::Plain(const std::string& name) {
    if (!IsDelimited(name)) {
        return name;
    }
    std::string plain;
    // Runs between the outer brackets and, after copying a ']', skips its twin: "[a]]b]" gives
    // "a]b".
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        plain += name[i];
        if (name[i] == ']') {
            ++i;
        }
    }
    return plain;
}

std::string SqlIdentifier::SchemaName::Written() const {
    return platform::BracketName(schema) + "." + platform::BracketName(object);
}

std::optional<SqlIdentifier::SchemaName> SqlIdentifier::Qualified(const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    // The split is at the first dot, so "a.b.c" leaves "b.c" as the object, which is not regular
    // and makes the result nullopt.
    SchemaName parts{name.substr(0, dot), name.substr(dot + 1)};
    if (!IsRegular(parts.schema) || !IsRegular(parts.object)) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace brindle
