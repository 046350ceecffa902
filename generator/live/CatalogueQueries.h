#pragma once

#include <string_view>

namespace varnel::live {

//! The queries that read one database's catalogue: a fixed number per database, never one per
//! table or column, and each over one catalogue view, without joins, so that its cost grows with
//! the size of that view alone (servers such as Babelfish plan joins between their catalogue views
//! badly). All but the first are of one shape, a plain list of columns of one view, with no
//! condition and no conversion, and rows are picked in memory: Babelfish parses each new shape of
//! statement slowly the first time a connection sends it (tens of milliseconds). Their rows are
//! joined in memory by object, schema, type and column id. They run in the target database (not
//! through three-part names), use only the sys catalogue views of SQL Server 2005 and later (Azure
//! SQL included), and return their values in the column orders documented here, in no particular
//! row order. CatalogueDialect gives the columns query a run sends and a dialect's extra queries.
struct CatalogueQueries {
    //! One row: the database's name as stored; its collation (NULL when unknown); the server's
    //! product version ("13.0.4001.0" for SQL Server 2016 SP1); the database's id.
    static const std::string_view kProperties;
    //! One row per schema: schema id; name.
    static const std::string_view kSchemas;
    //! One row per table: object id; schema id; name; 1 when shipped by Microsoft, else 0.
    static const std::string_view kTables;
    //! One row per column of every object that has columns: object id; column id; name; user
    //! type id; max_length in bytes (-1 for max); precision; scale; 1 for an identity column,
    //! else 0; 1 for a computed column, else 0; the default constraint's object id (0 without
    //! one); the GENERATED ALWAYS kind (0 for an ordinary column; NULL where the server has none).
    static const std::string_view kColumns;
    //! One row per type: user type id; system type id (the base type's id of an alias); name.
    static const std::string_view kTypes;
    //! One row per default constraint: object id; definition as stored.
    static const std::string_view kDefaults;
    //! One row per index: table object id; index id; 1 for a primary key, else 0.
    static const std::string_view kIndexes;
    //! One row per index column: table object id; index id; column id; key ordinal (from 1).
    static const std::string_view kIndexColumns;
    //! One row per stored procedure: schema id; name as stored.
    static const std::string_view kProcedures;
    //! One row per stored procedure: schema; name; definition (NULL when hidden or encrypted).
    //! Read only when a procedure's text is asked for.
    static const std::string_view kDefinitions;
    //! One row: 1 when the login may create procedures in schema dbo, else 0; 1 when it may alter
    //! them there, else 0. Read only for a schema snapshot, never by a run.
    static const std::string_view kPermissions;
    //! One row per database principal (role or user): name as stored. Read only for a run that
    //! grants, or for a schema snapshot.
    static const std::string_view kPrincipals;
};

}  // namespace varnel::live
