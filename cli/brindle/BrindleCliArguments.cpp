/*
 * Holds one login and a list of servers for a deployment. A caller takes ServerBounds first and
 * then asks Server for each index within them, as ProcessThroughComponent does.
 */
#include "cli/brindle/BrindleCliArguments.h"

#include <cstdint>
#include <limits>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace brindle::cli {

BrindleCliArguments::BrindleCliArguments(std::vector<std::string> servers, std::string user,
                                         platform::SecretText password)
    : servers_(std::move(servers)), user_(std::move(user)), password_(std::move(password)) {}

std::pair<std::int16_t, std::int16_t> BrindleCliArguments::ServerBounds() const {
    if (servers_.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()) + 1) {
        throw platform::Error(platform::errors::kOverflowNumber,
                              "Overflow: more than 32768 servers");
    }
    // An empty list gives {0, -1}, so a loop from lower to upper runs no times; 32768 servers give
    // 32767, the largest index.
    return {0, static_cast<std::int16_t>(static_cast<int>(servers_.size()) - 1)};
}

std::string BrindleCliArguments::Server(std::int16_t index) const {
    return servers_.at(static_cast<std::size_t>(index));
}

}  // namespace brindle::cli
