#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "generator/live/Session.h"

namespace varnel::live {

class CatalogueDialect;

//! What the catalogue views of one database say, each read from the rows of its own query (see
//! CatalogueQueries and CatalogueDialect) and nothing else, before CatalogueJoin puts them
//! together. Each reader takes the rows of one view; each throws
//! platform::errors::kMalformedCatalogue for a row with too few values or a number that is none.
struct CatalogueViews {
    //! The database-properties row.
    struct Properties {
        std::string storedName;  //!< the name as stored; the name asked for when NULL
        std::string collation;   //!< "" when unknown
        std::optional<std::string> productVersion;  //!< none when the row has no such value
        std::optional<std::string> databaseId;      //!< none when absent or NULL
    };
    //! One table: object id; schema id; name as the sys views give it; shipped by Microsoft.
    struct Table {
        std::int64_t id = 0;
        std::int64_t schema = 0;
        std::string name;
        bool shipped = false;
    };
    //! One column of a table, as the columns query gives it.
    struct Column {
        std::int64_t table = 0;
        std::int64_t id = 0;
        std::string name;  //!< as the sys views give it
        std::int64_t userType = 0;
        std::int32_t maxLength = 0;
        std::int32_t precision = 0;
        std::int32_t scale = 0;
        bool identity = false;
        bool computed = false;
        std::int64_t defaultId = 0;  //!< 0 without a default
        bool generatedAlways = false;
    };
    //! One type: the system type id (the base type's id of an alias) and the name.
    struct Type {
        std::int64_t systemType = 0;
        std::string name;
    };
    //! One stored procedure: schema id; name as the sys views give it.
    struct Procedure {
        std::int64_t schema = 0;
        std::string name;
    };
    //! Names in their original case (Babelfish), by the folded key of their parts (KeyOf).
    using OriginalNames = std::unordered_map<std::string, std::string>;

    Properties properties;
    std::unordered_map<std::int64_t, std::string> schemas;
    OriginalNames originalTables;   //!< by schema and table
    OriginalNames originalColumns;  //!< by schema, table and column
    std::vector<Table> tables;
    std::unordered_map<std::int64_t, std::int64_t> primaryKeys;  //!< table id: index id
    std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t>
        keyOrdinals;  //!< (table id, column id): position in the primary key from 1
    std::unordered_map<std::int64_t, Type> types;  //!< by user type id
    std::unordered_map<std::int64_t, std::string> defaults;
    std::vector<Column> columns;
    OriginalNames internalSchemas;     //!< Babelfish's own schema name, by the original one
    OriginalNames originalProcedures;  //!< by Babelfish's schema name and the sys views' name
    std::vector<Procedure> procedures;

    //! Sends the queries of every view but the properties' (already read into `properties`)
    //! through `session`, one statement each and none that `dialect` leaves empty, then reads
    //! them in turn. Throws platform::Error from the server, or as the readers do.
    static CatalogueViews Read(Session& session, const CatalogueDialect& dialect,
                               Properties properties);

    //! The key under which names are matched regardless of letter case, part by part.
    static std::string KeyOf(std::initializer_list<std::string_view> parts);

    //! The first row of the properties query; `name` is the database asked for. Throws for no
    //! row too.
    static Properties ReadProperties(const std::vector<Session::Row>& rows,
                                     const std::string& name);
    static std::unordered_map<std::int64_t, std::string> ReadSchemas(
        const std::vector<Session::Row>& rows);
    //! The Babelfish column-names view: into `tables` by schema and table, into `columns` by
    //! schema, table and column; rows with a NULL are left out, and the first of equal keys kept.
    static void ReadColumnNames(const std::vector<Session::Row>& rows, OriginalNames& tables,
                                OriginalNames& columns);
    static std::vector<Table> ReadTables(const std::vector<Session::Row>& rows);
    //! The primary key's index of each table; other indexes are left out.
    static std::unordered_map<std::int64_t, std::int64_t> ReadPrimaryKeys(
        const std::vector<Session::Row>& rows);
    //! The key positions of the columns of the indexes in `primaryKeys`; other rows left out.
    static std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> ReadKeyOrdinals(
        const std::vector<Session::Row>& rows,
        const std::unordered_map<std::int64_t, std::int64_t>& primaryKeys);
    static std::unordered_map<std::int64_t, Type> ReadTypes(const std::vector<Session::Row>& rows);
    static std::unordered_map<std::int64_t, std::string> ReadDefaults(
        const std::vector<Session::Row>& rows);
    //! The columns of `tables`; a view's, a function's or a system object's are left out before
    //! any value but their object id is read.
    static std::vector<Column> ReadColumns(const std::vector<Session::Row>& rows,
                                           const std::vector<Table>& tables);
    //! The Babelfish schema-names view: the rows of the database `databaseId` without a NULL.
    static OriginalNames ReadInternalSchemas(const std::vector<Session::Row>& rows,
                                             const std::optional<std::string>& databaseId);
    //! The Babelfish procedure-names view; rows with a NULL are left out.
    static OriginalNames ReadProcedureNames(const std::vector<Session::Row>& rows);
    static std::vector<Procedure> ReadProcedures(const std::vector<Session::Row>& rows);

    //! The base type's name of user type `userType`: an alias type's base is the type whose user
    //! type id is the alias's system type id; a CLR type has no such row and keeps its own name.
    //! "" for an unknown type.
    std::string BaseTypeName(std::int64_t userType) const;
    //! The schema's name; "" for an unknown id.
    std::string SchemaName(std::int64_t id) const;
};

}  // namespace varnel::live
