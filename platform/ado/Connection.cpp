/*
 * Gives Query a default body that sends nothing and throws with the command text, for connections
 * that do not override it.
 */
#include "platform/ado/Connection.h"

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::ado {

std::vector<Connection::Row> Connection::Query(const std::string& commandText,
                                               const std::vector<std::string>&) {
    throw Error(errors::kUnspecifiedFailure, "This connection cannot read rows: " + commandText);
}

}  // namespace platform::ado
