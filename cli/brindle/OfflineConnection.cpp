/*
 * Stands in for a server by writing each statement to the output stream and answering with a
 * result that is already at its end, so a caller that looks for a row finds none.
 */
#include "cli/brindle/OfflineConnection.h"

#include <ostream>

#include "platform/ado/Recordset.h"

namespace brindle::cli {
namespace {

class NoRows : public platform::ado::Recordset {
public:
    bool Eof() const override { return true; }
};

}  // namespace

void OfflineConnection::Open(const platform::ado::OleDbProperties& properties) {
    const std::string& catalogue = properties.database;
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
        // A ? left over once the parameters are used up is printed as it stands, and parameters
        // beyond the last ? are dropped.
        if (c != '?' || next >= parameters.size()) {
            text += c;
            continue;
        }
        text += '\'';
        for (char p : parameters[next++]) {
            // Doubling a quote keeps it inside the literal, so the value it's is printed as
            // 'it''s'.
            text += p == '\'' ? std::string("''") : std::string(1, p);
        }
        text += '\'';
    }
    return text;
}

}  // namespace brindle::cli
