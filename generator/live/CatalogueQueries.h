#pragma once

#include <string_view>

namespace varnel::live {

//! The set-based queries that read one database's catalogue: a fixed number per database, never
//! one per table or column. They run in the target database (not through three-part names), use
//! only the sys catalogue views of SQL Server 2005 and later (Azure SQL included), and return
//! their values in the column orders documented here.
struct CatalogueQueries {
    //! One row: the database's name as stored; its collation (NULL when unknown).
    static const std::string_view kProperties;
    //! One row per table, ordered by schema then name: object id; schema; name; 1 when shipped by
    //! Microsoft or a database-diagram support table (dtproperties, sysdiagrams), else 0; 1 when
    //! the table has a primary key, else 0.
    static const std::string_view kTables;
    //! One row per column of every table, by table object id then column order: table object id;
    //! name; base system type name; max_length in bytes (-1 for max); precision; scale;
    //! 1 for the identity column; default definition as stored (NULL without one); the column's
    //! position in the primary key (1 for the first key column), 0 when it is not in the key.
    static const std::string_view kColumns;
    //! One row per stored procedure: schema; name as stored.
    static const std::string_view kProcedures;
    //! One row per stored procedure: schema; name; definition (NULL when hidden or encrypted).
    static const std::string_view kDefinitions;
    //! One row: 1 when the login may create procedures in schema dbo, else 0; 1 when it may alter
    //! them there, else 0. Read only for a schema snapshot, never by a run.
    static const std::string_view kPermissions;
};

}  // namespace varnel::live
