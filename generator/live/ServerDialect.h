#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sqlserver/ServerProduct.h"

namespace varnel::live {

//! How a server's catalogue differs from SQL Server's, in the one place that knows it. SQL Server
//! itself is read as it answers. Babelfish for PostgreSQL speaks SQL Server's dialect, but its sys
//! views give table, column and procedure names in lower case, default definitions without their
//! outer parentheses and sysname as a type of its own; its dialect reads the original names from
//! where Babelfish keeps them and restores SQL Server's forms. Every query keeps the column order
//! of its CatalogueQueries counterpart; a dialect may add trailing columns only.
class ServerDialect {
public:
    //! SQL Server (and Azure SQL): the catalogue as the server gives it.
    static const ServerDialect& SqlServer();
    //! Babelfish for PostgreSQL.
    static const ServerDialect& Babelfish();
    //! The dialect of `product`, as the shared SQL Server path tells it once per connection.
    static const ServerDialect& For(platform::sqlserver::ServerProduct product);

    //! True for Babelfish for PostgreSQL.
    bool IsBabelfish() const noexcept { return babelfish_; }

    //! The tables query: CatalogueQueries::kTables's columns; on Babelfish a sixth, the table's
    //! name in its original case (NULL when unknown).
    std::string_view TablesQuery() const;
    //! The columns query: CatalogueQueries::kColumns's columns; on Babelfish a tenth, the
    //! column's name in its original case (NULL when unknown).
    std::string_view ColumnsQuery() const;
    //! The procedures query: CatalogueQueries::kProcedures's columns; on Babelfish a third, the
    //! procedure's name in its original case (NULL when unknown).
    std::string_view ProceduresQuery() const;

    //! The name to show for an object whose catalogue view gives `catalogueName`, given the name
    //! in original case from the dialect's trailing column. On Babelfish that original name when
    //! it is the same name regardless of case, else the catalogue's; on SQL Server always the
    //! catalogue's.
    std::string Name(const std::string& catalogueName,
                     const std::optional<std::string>& originalName) const;
    //! A default definition as SQL Server stores it: a valid T-SQL expression in parentheses,
    //! a number in two of them ("((1))"), as SQL Server gives it. Empty stays empty.
    std::string DefaultText(const std::string& definition) const;
    //! The base system type name that SQL Server would give for `type` (sysname is an alias of
    //! nvarchar there).
    std::string BaseType(const std::string& type) const;

private:
    explicit ServerDialect(bool babelfish) : babelfish_(babelfish) {}

    bool babelfish_;
};

}  // namespace varnel::live
