#pragma once

#include <string>
#include <vector>

#include "deploy/DeploymentArguments.h"
#include "platform/SecretText.h"

namespace brindle::cli {

//! The deployment arguments of one brindle-cli call: the servers in the order given, one login.
class BrindleCliArguments : public DeploymentArguments {
public:
    BrindleCliArguments(std::vector<std::string> servers, std::string user,
                        platform::SecretText password);

    //! 0 to count - 1. Throws platform::Error when there are more servers than a signed
    //! 16-bit index reaches.
    std::pair<std::int16_t, std::int16_t> ServerBounds() const override;
    std::string Server(std::int16_t index) const override;
    std::string User() const override { return user_; }
    //! A copy that the run wipes when it is done with it.
    std::string Password() const override { return password_.Reveal(); }

private:
    std::vector<std::string> servers_;
    std::string user_;
    platform::SecretText password_;
};

}  // namespace brindle::cli
