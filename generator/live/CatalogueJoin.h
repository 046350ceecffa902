#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnel {
class Table;
}  // namespace varnel

namespace varnel::live {

class CatalogueDialect;
struct CatalogueViews;

//! One database's catalogue put together from what its views say: each table with its schema's
//! name, its name and its columns' names as `dialect` shows them (the original names Babelfish
//! keeps), its columns in column order with their base types, defaults and key positions, and
//! the procedures' names. Reads no server.
struct CatalogueJoin {
    //! Ordered by schema then name as a case-insensitive collation would (names equal so as they
    //! are stored); system tables included, and the database-diagram tables of dbo
    //! (dtproperties, sysdiagrams, compared by `caseSensitive`) counted as system tables.
    std::vector<std::shared_ptr<Table>> tables;
    //! (schema, name) of each procedure, in the tables' order.
    std::vector<std::pair<std::string, std::string>> procedures;

    //! Consumes `views` as it joins them: each view's rows give up their texts to the join and
    //! are let go of once joined, so that the catalogue is never held twice.
    static CatalogueJoin Of(CatalogueViews&& views, const CatalogueDialect& dialect,
                            bool caseSensitive);
};

}  // namespace varnel::live
