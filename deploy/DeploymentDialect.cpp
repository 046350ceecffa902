#include "deploy/DeploymentDialect.h"

#include "platform/SqlName.h"

namespace brindle {

const DeploymentDialect& DeploymentDialect::For(platform::ado::ServerProduct product) {
    static const DeploymentDialect sqlServer(false);
    static const DeploymentDialect babelfish(true);
    return product == platform::ado::ServerProduct::Babelfish ? babelfish : sqlServer;
}

// Babelfish answers a catalogue view slowly: its sys.objects gathers every kind of object of
// the whole instance (tens of milliseconds a query, more with LOWER(), which also keeps it from
// its index). DB_ID and OBJECT_ID look one name up directly and, like its DDL, ignore the case
// of names. OBJECT_ID finds the schema-scoped objects that sys.objects lists; it is asked once
// per schema of the database, with names of two parts, as a lookup in the connection's own
// database costs a fraction of one that names its database.

// Babelfish parses T-SQL with a parser that learns each form of statement anew in every
// session, at tens of milliseconds a form: a database's own session has learnt the form of
// ObjectsQuery, a value list, when the next database is asked about there.
ExistenceQuery DeploymentDialect::DatabaseQuery(const std::string& plain) const {
    if (babelfish_) {
        return {"SELECT DB_ID(?)", {plain}, true};
    }
    return {"SELECT * FROM Master.DBO.sysDatabases WHERE Name=?", {plain}};
}

ExistenceQuery DeploymentDialect::SchemasQuery() const {
    return {"SELECT name FROM sys.schemas", {}};
}

namespace {

ExistenceQuery ObjectIdQuery(const std::vector<std::string>& schemas, const std::string& name) {
    ExistenceQuery query{"SELECT 1 WHERE ", DeploymentDialect::TwoPartNames(schemas, name)};
    for (std::size_t i = 0; i < query.parameters.size(); ++i) {
        query.text += i == 0 ? "OBJECT_ID(?) IS NOT NULL" : " OR OBJECT_ID(?) IS NOT NULL";
    }
    if (query.parameters.empty()) {
        query.text += "1=0";  // a database without schemas holds no objects
    }
    return query;
}

}  // namespace

std::vector<std::string> DeploymentDialect::TwoPartNames(const std::vector<std::string>& schemas,
                                                         const std::string& name) {
    std::vector<std::string> names;
    names.reserve(schemas.size());
    for (const std::string& schema : schemas) {
        names.push_back(platform::BracketName(schema) + "." + platform::BracketName(name));
    }
    return names;
}

// One row of OBJECT_IDs costs the server about what one of them alone costs: on Babelfish a
// statement's round trip, not the lookup, is most of an existence query's time.
ExistenceQuery DeploymentDialect::ObjectsQuery(const std::vector<std::string>& twoPartNames) const {
    ExistenceQuery query{"SELECT ", twoPartNames};
    for (std::size_t i = 0; i < twoPartNames.size(); ++i) {
        query.text += i == 0 ? "OBJECT_ID(?)" : ", OBJECT_ID(?)";
    }
    return query;
}

ExistenceQuery DeploymentDialect::ObjectQuery(const std::string& database,
                                              const std::vector<std::string>& schemas,
                                              const std::string& name) const {
    if (babelfish_) {
        return ObjectIdQuery(schemas, name);
    }
    return {"SELECT * FROM " + database + ".DBO.sysObjects WHERE Name=?", {name}};
}

ExistenceQuery DeploymentDialect::SchemaObjectQuery(const std::string& database,
                                                    const std::string& schema,
                                                    const std::string& name) const {
    if (babelfish_) {
        return ObjectIdQuery({schema}, name);
    }
    return {"SELECT * FROM " + database + ".sys.objects o JOIN " + database +
                ".sys.schemas s ON s.schema_id=o.schema_id WHERE s.name=? AND o.name=?",
            {schema, name}};
}

ExistenceQuery DeploymentDialect::SchemaQuery(const std::string& database,
                                              const std::string& schema) const {
    if (babelfish_) {
        return {"SELECT SCHEMA_ID(?)", {schema}, true};
    }
    return {"SELECT * FROM " + database + ".sys.schemas WHERE name=?", {schema}};
}

// CREATE SCHEMA names no database and must be a batch of its own. SQL Server's tables are created
// from whichever database the connection is in, so there it runs in its database through that
// database's sp_executesql; Babelfish's tables and procedures are created from their database's
// own connection, where it runs as it is.
std::string DeploymentDialect::SchemaCreation(const std::string& database,
                                              const std::string& schema) const {
    const std::string create = "CREATE SCHEMA " + platform::BracketName(schema);
    if (babelfish_) {
        return create;
    }
    return "EXEC " + database + ".sys.sp_executesql N'" + create + "'";
}

ExistenceQuery DeploymentDialect::ColumnsQuery(const std::string& database,
                                               const std::string& schema,
                                               const std::string& name) const {
    // Babelfish reads no other database's catalogue views, and runs this on the database's own
    // connection, whose INFORMATION_SCHEMA is that database's.
    const std::string view =
        babelfish_ ? "INFORMATION_SCHEMA.COLUMNS" : database + ".INFORMATION_SCHEMA.COLUMNS";
    return {
        "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, "
        "NUMERIC_SCALE, IS_NULLABLE FROM " +
            view + " WHERE TABLE_SCHEMA=? AND TABLE_NAME=? ORDER BY ORDINAL_POSITION",
        {schema, name}};
}

}  // namespace brindle
