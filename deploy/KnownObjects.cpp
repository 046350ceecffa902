#include "deploy/KnownObjects.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "deploy/DeploymentDialect.h"
#include "deploy/SqlIdentifier.h"
#include "platform/AsciiCase.h"
#include "platform/SqlName.h"

namespace brindle {
namespace {

// Babelfish keeps names as PostgreSQL names of at most 63 bytes and shortens a longer one in a
// way of its own; a schema's is "<database>_<schema>".
constexpr std::size_t kNameLimit = 63;

//! True when the server's collation compares `name` as ASCII letter case does: it is at most
//! `limit` bytes of the ASCII characters of identifiers (letters, digits and "_@#$"). Any other
//! character (a letter of another script, whose case the collation folds its own way; a space,
//! which comparisons may pad) is left to the server.
bool Comparable(std::string_view name, std::size_t limit) {
    return !name.empty() && name.size() <= limit &&
           std::all_of(name.begin(), name.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < 0x80 && platform::IsIdentifierCharacter(byte);
           });
}

//! A file's name as the server reads it: its schema when it names one, and its object.
struct Parts {
    std::optional<std::string> schema;
    std::string object;
};

Parts Split(const std::string& name) {
    if (auto qualified = SqlIdentifier::Qualified(name)) {
        return {std::move(qualified->schema), std::move(qualified->object)};
    }
    return {std::nullopt, SqlIdentifier::Plain(name)};
}

}  // namespace

KnownObjects::KnownObjects(const std::string& database, std::vector<std::string> schemas,
                           std::optional<std::string> unqualifiedSchema)
    : schemas_(std::move(schemas)),
      unqualifiedSchema_(std::move(unqualifiedSchema)),
      schemaLimit_(database.size() + 1 < kNameLimit ? kNameLimit - database.size() - 1 : 0) {}

std::vector<std::string> KnownObjects::Lookups(const std::string& name) const {
    const Parts parts = Split(name);
    return parts.schema ? DeploymentDialect::TwoPartNames({*parts.schema}, parts.object)
                        : DeploymentDialect::TwoPartNames(schemas_, parts.object);
}

void KnownObjects::Answered(const std::string& name, bool exists) {
    answers_[name] = exists;
}

void KnownObjects::Created(const std::string& name) {
    Parts parts = Split(name);
    if (!Comparable(parts.object, kNameLimit)) {
        madeIncomparable_ = true;
        return;
    }
    made_[platform::AsciiLower(parts.object)].push_back(parts.schema ? std::move(parts.schema)
                                                                     : unqualifiedSchema_);
}

KnownObjects::Match KnownObjects::SameSchema(const std::string& asked,
                                             const std::string& made) const {
    if (!Comparable(asked, schemaLimit_) || !Comparable(made, schemaLimit_)) {
        return Match::Unknown;
    }
    return platform::EqualsIgnoringAsciiCase(asked, made) ? Match::Yes : Match::No;
}

KnownObjects::Match KnownObjects::InSchema(const std::optional<std::string>& asked,
                                           const std::optional<std::string>& made) const {
    if (!made) {
        // The login's default schema is one of the database's, but which one is not known.
        return asked ? Match::Unknown : Match::Yes;
    }
    if (asked) {
        return SameSchema(*asked, *made);
    }
    // A name without a schema was asked about in every schema that the database had.
    Match match = Match::No;
    for (const std::string& schema : schemas_) {
        const Match one = SameSchema(schema, *made);
        if (one == Match::Yes) {
            return one;
        }
        if (one == Match::Unknown) {
            match = one;
        }
    }
    return match;
}

std::optional<bool> KnownObjects::Exists(const std::string& name) const {
    const auto answer = answers_.find(name);
    if (answer == answers_.end()) {
        return std::nullopt;
    }
    if (answer->second || (made_.empty() && !madeIncomparable_)) {
        return answer->second;
    }
    const Parts parts = Split(name);
    if (madeIncomparable_ || !Comparable(parts.object, kNameLimit)) {
        return std::nullopt;
    }
    const auto made = made_.find(platform::AsciiLower(parts.object));
    if (made == made_.end()) {
        return false;
    }
    std::optional<bool> exists = false;
    for (const std::optional<std::string>& schema : made->second) {
        const Match match = InSchema(parts.schema, schema);
        if (match == Match::Yes) {
            return true;
        }
        if (match == Match::Unknown) {
            exists = std::nullopt;
        }
    }
    return exists;
}

}  // namespace brindle
