/*
 * Builds the error for a missing database locally, in the same form as one the server sends.
 */
#include "generator/live/CatalogueError.h"

#include "platform/Error.h"

namespace varnel::live {

platform::Error CatalogueError::UnknownDatabase(const std::string& name) {
    return platform::Error::FromServer(
        911,
        "Database '" + name + "' does not exist. Make sure that the name is entered correctly.");
}

}  // namespace varnel::live
