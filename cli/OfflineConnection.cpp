/*
 * Takes the place of a server connection by writing to a stream what would be sent. Open writes a
 * SQL comment line naming the database, and Execute writes the statement with its parameters
 * filled in. No rows ever come back, so callers must cope with empty results.
 */
#include "cli/OfflineConnection.h"

#include <ostream>

#include "platform/ado/Recordset.h"

namespace brindle::cli {
namespace {

class NoRows : public platform::ado::Recordset {
public:
    bool Eof() const override { return true; }
};

//! The value of `key` in a key=value;... text, or "" when it is not there.
std::string ValueOf(const std::string& text, const std::string& key) {
    // The "=" is part of the match, so a longer key that merely begins with this one is passed
    // over. In "Data Source=A;Initial Catalog=Sales" the second piece starts at 14 and gives
    // "Sales".
    const std::string piece = key + "=";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find(';', at);
        const std::string part =
            text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part.compare(0, piece.size(), piece) == 0) {
            return part.substr(piece.size());
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return "";
}

}  // namespace

void OfflineConnection::Open(const std::string& connectionString) {
    const std::string catalogue = ValueOf(connectionString, "Initial Catalog");
    out_ << (catalogue.empty() ? std::string("-- connect to the server")
                               : "-- connect to database " + catalogue)
         << '\n';
    open_ = true;
}

std::unique_ptr<platform::ado::Recordset> OfflineConnection::Execute(
    const std::string& commandText, const std::vector<std::string>& parameters) {
    out_ << Substituted(commandText, parameters) << '\n';
    return std::make_unique<NoRows>();
}

std::string OfflineConnection::Substituted(const std::string& commandText,
                                           const std::vector<std::string>& parameters) {
    std::string text;
    std::size_t next = 0;
    for (char c : commandText) {
        // Parameters fill the marks from left to right, and marks beyond the last parameter stay
        // as they are: "EXEC p ?, ?" with the one value O'Brien becomes "EXEC p 'O''Brien', ?".
        if (c != '?' || next >= parameters.size()) {
            text += c;
            continue;
        }
        text += '\'';
        for (char p : parameters[next++]) {
            text += p == '\'' ? std::string("''") : std::string(1, p);
        }
        text += '\'';
    }
    return text;
}

}  // namespace brindle::cli
