#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"

namespace brindle {

//! One existence query: its text and the values for its `?` markers, in order. It has a row when
//! the object exists, or, when `valued`, one row whose first value is NULL when it does not.
struct ExistenceQuery {
    std::string text;
    std::vector<std::string> parameters;
    bool valued = false;
};

//! Everything the deployment run says or does differently for one kind of server; chosen for
//! each server when its connection first opens. SQL Server gets the run exactly as it always
//! was. Babelfish for PostgreSQL needs three changes: its catalogue views are slow to read (so
//! names are looked up with DB_ID and OBJECT_ID instead), it cannot read another database's
//! sysobjects ("Cross-DB system view query is not currently supported"), and it refuses DDL on
//! another database's objects even to a sysadmin ("permission denied for schema <db>_dbo").
class DeploymentDialect {
public:
    //! The dialect for `product`; lives for the whole program.
    static const DeploymentDialect& For(platform::ado::ServerProduct product);

    //! The query for the database `plain` (the name as the catalogue stores it). It may run on
    //! any connection of the server.
    ExistenceQuery DatabaseQuery(const std::string& plain) const;
    //! True when ObjectQuery needs the schemas of the database: the first column of the rows
    //! of SchemasQuery, run on the database's own connection.
    bool ObjectsBySchema() const { return babelfish_; }
    //! The schemas of the connection's database, one row each, the name first.
    ExistenceQuery SchemasQuery() const;
    //! The query for an object of any kind and any schema named `name` (plain) in the database
    //! written `database` in a statement, whose `schemas` are given when ObjectsBySchema. On SQL
    //! Server it runs on any connection; on Babelfish on the database's own.
    ExistenceQuery ObjectQuery(const std::string& database, const std::vector<std::string>& schemas,
                               const std::string& name) const;
    //! The query for an object of any kind named `name` in the schema `schema` (both plain) of
    //! that database; the same connections as ObjectQuery.
    ExistenceQuery SchemaObjectQuery(const std::string& database, const std::string& schema,
                                     const std::string& name) const;
    //! The query for the schema `schema` (a regular identifier) of the database written
    //! `database` in a statement; the same connections as ObjectQuery.
    ExistenceQuery SchemaQuery(const std::string& database, const std::string& schema) const;
    //! The statement that creates the schema `schema` (a regular identifier) in that database,
    //! on the connection on which its tables or its procedures are created.
    std::string SchemaCreation(const std::string& database, const std::string& schema) const;
    //! True when the objects of a database are asked about together, with ObjectsQuery, rather
    //! than one ObjectQuery each.
    bool AsksObjectsTogether() const { return babelfish_; }
    //! The most names that one ObjectsQuery asks about: well below the parameter limit of a
    //! statement (2100) and the column limit of a PostgreSQL result (1664).
    static constexpr std::size_t kObjectsPerQuery = 500;
    //! The names of two parts, "[schema].[object]", whose OBJECT_ID the Babelfish ObjectQuery
    //! asks for an object named `name` (plain) in any of `schemas`; `name` itself in them.
    static std::vector<std::string> TwoPartNames(const std::vector<std::string>& schemas,
                                                 const std::string& name);
    //! The query for several objects at once, on the database's own connection: one row, with
    //! a column per name of `twoPartNames` (1 to kObjectsPerQuery of them), in order, NULL
    //! when no object of that name exists. Only when AsksObjectsTogether.
    ExistenceQuery ObjectsQuery(const std::vector<std::string>& twoPartNames) const;
    //! The query for the columns of the table `name` in schema `schema` (both plain) of that
    //! database, one row per column in table order: COLUMN_NAME, DATA_TYPE,
    //! CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE. The same
    //! connections as ObjectQuery.
    ExistenceQuery ColumnsQuery(const std::string& database, const std::string& schema,
                                const std::string& name) const;
    //! True when a database's table statements must run on a connection whose catalogue is that
    //! database, so the connection moves to it before its tables rather than after them.
    bool TablesOnOwnCatalogue() const { return babelfish_; }

private:
    explicit DeploymentDialect(bool babelfish) : babelfish_(babelfish) {}

    bool babelfish_;
};

}  // namespace brindle
