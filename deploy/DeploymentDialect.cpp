#include "deploy/DeploymentDialect.h"

namespace brindle {

const DeploymentDialect& DeploymentDialect::For(platform::ado::ServerProduct product) {
    static const DeploymentDialect sqlServer(false);
    static const DeploymentDialect babelfish(true);
    return product == platform::ado::ServerProduct::Babelfish ? babelfish : sqlServer;
}

// Babelfish compares sysname values without regard to case (its default collation), so a plain
// `name=?` finds any spelling and can use the catalogue's index. Its sys.objects gathers every
// kind of object of the whole instance and costs several times a lookup, so an object is found
// through OBJECT_ID, which covers the same schema-scoped objects, once per schema of the
// database.

ExistenceQuery DeploymentDialect::DatabaseQuery(const std::string& plain) const {
    if (babelfish_) {
        return {"SELECT * FROM sys.databases WHERE name=?", {plain}};
    }
    return {"SELECT * FROM Master.DBO.sysDatabases WHERE Name=?", {plain}};
}

ExistenceQuery DeploymentDialect::ObjectQuery(const std::string& database,
                                              const std::string& plainDatabase,
                                              const std::string& name) const {
    if (babelfish_) {
        return {"SELECT 1 FROM " + database +
                    ".sys.schemas s WHERE OBJECT_ID(QUOTENAME(?)+'.'+QUOTENAME(s.name)+'.'+"
                    "QUOTENAME(?)) IS NOT NULL",
                {plainDatabase, name}};
    }
    return {"SELECT * FROM " + database + ".DBO.sysObjects WHERE Name=?", {name}};
}

ExistenceQuery DeploymentDialect::SchemaObjectQuery(const std::string& database,
                                                    const std::string& plainDatabase,
                                                    const std::string& schema,
                                                    const std::string& name) const {
    if (babelfish_) {
        return {
            "SELECT 1 WHERE OBJECT_ID(QUOTENAME(?)+'.'+QUOTENAME(?)+'.'+QUOTENAME(?)) IS NOT "
            "NULL",
            {plainDatabase, schema, name}};
    }
    return {"SELECT * FROM " + database + ".sys.objects o JOIN " + database +
                ".sys.schemas s ON s.schema_id=o.schema_id WHERE s.name=? AND o.name=?",
            {schema, name}};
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
