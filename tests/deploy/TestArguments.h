#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "deploy/DeploymentArguments.h"
#include "platform/Error.h"
#include "tests/support/TemporaryDirectory.h"

namespace brindle::test {

//! Deployment arguments from plain values; records which servers were read.
class TestArguments : public DeploymentArguments {
public:
    TestArguments(std::vector<std::string> servers, std::string user, std::string password,
                  std::int16_t lower = 0)
        : servers_(std::move(servers)),
          user_(std::move(user)),
          password_(std::move(password)),
          lower_(lower) {}

    //! Which read throws: "bounds", "server" (the second one), "user" or "password".
    std::string failing;

    std::pair<std::int16_t, std::int16_t> ServerBounds() const override {
        Fail("bounds");
        return {lower_, static_cast<std::int16_t>(lower_ + static_cast<int>(servers_.size()) - 1)};
    }
    std::string Server(std::int16_t index) const override {
        serversRead.push_back(index);
        if (index != lower_) {
            Fail("server");
        }
        return servers_.at(static_cast<std::size_t>(index - lower_));
    }
    std::string User() const override {
        Fail("user");
        return user_;
    }
    std::string Password() const override {
        Fail("password");
        return password_;
    }

    mutable std::vector<std::int16_t> serversRead;

private:
    void Fail(const std::string& what) const {
        if (failing == what) {
            throw platform::Error(13, "Type mismatch: " + what);
        }
    }

    std::vector<std::string> servers_;
    std::string user_;
    std::string password_;
    std::int16_t lower_;
};

//! A directory of fixture files, removed with the object.
class FixtureDirectory {
public:
    //! Writes `content` to the file `name` and returns its path.
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string file = directory_.File(name);
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::string PathOf(const std::string& name) const { return directory_.File(name); }

private:
    testsupport::TemporaryDirectory directory_{"brindle"};
};

//! The worked example: Sales with Customer and ListCustomers, then Audit with Entry.
inline const char* const kWorkedExample = R"(<?xml version="1.0"?>
<Objects>
  <Database name="Sales">
    <Table name="Customer">
      <Field name="CustomerID" type="int NOT NULL"/>
      <Field name="Name" type="varchar(50) NULL"/>
    </Table>
    <Procedure name="ListCustomers">SELECT CustomerID, Name FROM Customer</Procedure>
    <Note>Customer master data</Note>
  </Database>
  <Database name="Audit">
    <Table name="Entry">
      <Field name="Line" type="varchar(200) NOT NULL"/>
    </Table>
  </Database>
</Objects>
)";

}  // namespace brindle::test
