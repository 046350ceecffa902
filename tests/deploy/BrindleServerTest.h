#pragma once

#include <string>

#include "tests/support/SqlServerTest.h"

namespace brindle::test {

//! The shared integration server fixture, with the texts a user types to brindle-cli for it: the
//! plain host, the host with its port, and the login and its password.
class BrindleServerTest : public testsupport::SqlServerTest {
protected:
    void SetUp() override {
        SqlServerTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        server = Server().HostOnly();
        serverWithPort = Server().WithPort();
        user = Server().user;
        password = Server().password;
    }

    std::string server;
    std::string serverWithPort;
    std::string user;
    std::string password;
};

}  // namespace brindle::test
