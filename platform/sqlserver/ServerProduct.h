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

//! The query that tells them apart: a row on Babelfish, which answers
//! SERVERPROPERTY('Babelfish'), none on SQL Server, where an unknown property is NULL. The
//! drivers cannot tell: FreeTDS reports Babelfish as "Microsoft SQL Server" 12.00.2000, as it
//! does SQL Server 2014.
inline constexpr const char* kProductQuery =
    "SELECT 1 WHERE SERVERPROPERTY('Babelfish') IS NOT NULL";

}  // namespace platform::sqlserver
