#pragma once

namespace platform::sqlserver {

//! The server products that speak SQL Server's protocol and whose differences the tools know.
enum class ServerProduct {
    //! Microsoft SQL Server, or anything that behaves as it does.
    SqlServer,
    //! Babelfish for PostgreSQL: SQL Server's protocol over PostgreSQL, with its own catalogue
    //! rules.
    Babelfish,
};

//! The query that tells them apart: one row, whose value is not NULL on Babelfish, which
//! answers SERVERPROPERTY('Babelfish'), and NULL on SQL Server, where an unknown property is
//! NULL. The drivers cannot tell: FreeTDS reports Babelfish as "Microsoft SQL Server" 12.00.2000,
//! as it does SQL Server 2014. Asked as a value rather than in a WHERE clause, which Babelfish
//! parses for the first time in a session at about twice the cost (some 100 ms more).
inline constexpr const char* kProductQuery = "SELECT SERVERPROPERTY('Babelfish')";

}  // namespace platform::sqlserver
