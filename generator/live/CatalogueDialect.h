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
//! where Babelfish keeps them, with queries of its own, and restores SQL Server's forms.
class CatalogueDialect {
public:
    //! SQL Server (and Azure SQL): the catalogue as the server gives it.
    static const CatalogueDialect& SqlServer();
    //! Babelfish for PostgreSQL.
    static const CatalogueDialect& Babelfish();
    //! The dialect of `product`, as the shared SQL Server path tells it once per connection.
    static const CatalogueDialect& For(platform::sqlserver::ServerProduct product);

    //! True for Babelfish for PostgreSQL.
    bool IsBabelfish() const noexcept { return babelfish_; }

    //! Whether a server of this dialect that reports `productVersion`
    //! ("major.minor.build[.revision]") takes CREATE OR ALTER: SQL Server from 2016 SP1; never
    //! Babelfish, which reports SQL Server 2014's number and, up to 4.2 at least, refuses it. False
    //! for a text that is no version.
    bool HasCreateOrAlter(std::string_view productVersion) const;
    //! The columns query: CatalogueQueries::kColumns's columns, as this server answers them.
    std::string_view ColumnsQuery() const;
    //! One row per column: schema, table and column name in their original case, as Babelfish
    //! keeps them (INFORMATION_SCHEMA.COLUMNS). Empty on SQL Server, which sends nothing for it.
    std::string_view ColumnNamesQuery() const;
    //! One row per schema of every database: Babelfish's own schema name; the schema's original
    //! name; the database's id (sys.babelfish_namespace_ext). Empty on SQL Server.
    std::string_view SchemaNamesQuery() const;
    //! One row per procedure or function: Babelfish's own schema name; the name as the sys views
    //! give it; the name in its original case (sys.babelfish_function_ext). Empty on SQL Server.
    std::string_view ProcedureNamesQuery() const;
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
    //! nvarchar there, and a rowversion column's type is timestamp).
    std::string BaseType(const std::string& type) const;
    //! The default to show for a column of base type `type` whose stored default is `text` (as
    //! DefaultText gives it): "" for a rowversion column, whose value only the server makes
    //! (Babelfish reports its internal CAST((get_current_full_xact_id()) AS timestamp)); else
    //! `text`.
    std::string ColumnDefault(const std::string& type, const std::string& text) const;

private:
    explicit CatalogueDialect(bool babelfish) : babelfish_(babelfish) {}

    bool babelfish_;
};

}  // namespace varnel::live
