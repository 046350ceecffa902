#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::odbc::testing {

//! One database product the ODBC layer is tested against, and how its SQL differs for what the
//! shared tests need. The tests are written once and run for each backend whose server is named
//! in the environment; the others are skipped.
struct DriverBackend {
    //! A failing statement, the SQLSTATE the backend gives for it (empty: any), and a part of its
    //! message.
    struct Failure {
        std::string sql;
        std::string sqlState;
        std::string messagePart;
    };

    //! Shown in test names.
    std::string name;
    //! The connection string of its test server, or nullopt when none is named.
    std::optional<std::string> connectionString;
    //! The same with another password, for a refused login.
    std::string wrongPassword;
    //! The words that begin its refused login's message.
    std::string refusedLoginPart;
    //! What the name of a temporary table begins with ("#" on SQL Server).
    std::string temporaryPrefix;
    //! A part of the name the driver gives itself (SQL_DRIVER_NAME).
    std::string driverNamePart;
    //! Names may hold characters beyond the Basic Multilingual Plane.
    bool supplementaryInNames = true;
    //! Long text parameters of any script arrive whole.
    bool longUnicodeParameters = true;
    //! How a temporary table named `name` (already quoted) is created with `columns`.
    std::string (*createTemporary)(const std::string& name, const std::string& columns);
    //! `name` quoted as an identifier.
    std::string (*quote)(const std::string& name);
    //! A text type without a length limit.
    std::string longText;
    //! An expression of the length of text column `column` in characters.
    std::string (*length)(const std::string& column);
    //! An expression of `count` times the text `x`, then "end".
    std::string repeated;
    //! The two text parameters joined.
    std::string joinTwo;
    //! A statement that runs for ten seconds or more.
    std::string slow;
    //! Statements that fail, with what the backend says.
    std::vector<Failure> failures;
    //! The backend's catalogue knows its temporary tables by name (information_schema).
    bool temporaryTablesInCatalogue = false;
    //! The connection stays usable after a statement was cancelled by its timeout.
    bool usableAfterTimeout = true;
};

//! The PostgreSQL cluster that scripts/test-postgres.sh starts (VARNEL_TEST_PG_ODBC).
DriverBackend Postgres();
//! The SQL Server (or Babelfish) integration server, as testsupport::TestServer names it,
//! through the shared connection string builder.
DriverBackend SqlServer();

}  // namespace platform::odbc::testing
