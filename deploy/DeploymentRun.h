#pragma once

#include <string>

#include "deploy/DeploymentOptions.h"
#include "platform/ado/OdbcConnection.h"

namespace brindle {

class DeploymentArguments;
class DescriptionFile;

//! The description file's fixed path, chosen when the project is configured.
std::string DescriptionFilePath();

//! One deployment call over the description file at `descriptionPath`, against the real servers.
//! Returns "Success", "" when the file is unusable, or the first failure's description; a
//! description that would fail for its own sake (DescriptionFile::Fault) fails before any server
//! is contacted. A table or procedure of two parts whose schema is missing gets it created first.
//! Each server's deploy holds its deployment lock, waiting kDefaultLockTimeout at most.
//! Never throws platform::Error: every failure becomes the result text.
std::string RunDeployment(const std::string& descriptionPath, const DeploymentArguments& arguments);

//! The same call with the connection object made by `makeConnection` (called once, after the
//! file has loaded; never when it is unusable; and once more per server for the deployment
//! lock's own connection when options.lockTimeout is set) and with `options`. The password is never
//! part of the result, of what the observer is told, or of anything kept after the call.
std::string RunDeployment(const std::string& descriptionPath, const DeploymentArguments& arguments,
                          const ConnectionFactory& makeConnection,
                          const DeploymentOptions& options = {});

//! The same call over a description file already loaded (a Load that returned true), which it
//! only reads, so that one loaded file may serve several calls at once. A description with a
//! Fault() fails with its description before anything else, makeConnection included.
std::string RunDeployment(const DescriptionFile& description, const DeploymentArguments& arguments,
                          const ConnectionFactory& makeConnection,
                          const DeploymentOptions& options = {});

//! Makes the connection that the two-argument RunDeployment uses: SQL Server through ODBC.
ConnectionFactory SqlServerConnectionFactory();
//! The same with what a command-line user asked of every connection (encryption, integrated
//! login, data sources). Readies what a checked certificate needs here, before any thread of a
//! parallel deploy connects.
ConnectionFactory SqlServerConnectionFactory(
    const platform::ado::OdbcConnection::Settings& settings);

}  // namespace brindle
