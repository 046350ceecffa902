/*
 * Builds the benchmarks' input in memory from a single size argument, with no randomness, so equal
 * sizes give equal input. Three functions fill a TableSchema, move it into a database named
 * "bench" and return that as a one-database snapshot. The fourth returns raw JSON text, cut off
 * mid-structure, for the reader to parse.
 */
#include "benchmarks/GeneratedSnapshot.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace varnel::bench {

using namespace varnel::snapshot;

SchemaSnapshot GeneratedSnapshot(std::size_t tables) {
    // Names stay blank here because the loop below sets one on each copy.
    static const ColumnSchema kinds[] = {
        {"", "varchar", 50, 0, 0, false, ""}, {"", "nvarchar", 40, 0, 0, false, "(N'')"},
        {"", "numeric", 9, 18, 2, false, ""}, {"", "decimal", 5, 9, 4, false, "((0))"},
        {"", "datetime", 8, 0, 0, false, ""}, {"", "char", 10, 0, 0, false, "('x')"},
        {"", "varchar", -1, 0, 0, false, ""}, {"", "bit", 1, 0, 0, false, "((1))"},
        {"", "money", 8, 19, 4, false, ""},   {"", "varbinary", 16, 0, 0, false, ""},
    };
    DatabaseSchema database;
    database.name = "bench";
    database.tables.reserve(tables);
    for (std::size_t t = 0; t < tables; ++t) {
        TableSchema table;
        table.name = "Table " + std::to_string(t);
        table.systemObject = t % 50 == 49;
        table.columns.push_back({"id", "int", 4, 10, 0, t % 2 == 0, ""});
        table.primaryKey = {"id"};
        // These tables list the key as part, id, although id is the earlier column.
        if (t % 3 == 0) {
            table.columns.push_back({"part", "smallint", 2, 5, 0, false, ""});
            table.primaryKey = {"part", "id"};
        }
        // Starting at the current size brings both table forms to 20 columns. Adding t shifts the
        // mix from table to table: column_2 is numeric in table 0 and decimal in table 1.
        for (std::size_t c = table.columns.size(); c < 20; ++c) {
            ColumnSchema column = kinds[(t + c) % std::size(kinds)];
            column.name = "column_" + std::to_string(c);
            table.columns.push_back(column);
        }
        if (t % 10 == 5) {
            table.primaryKey.clear();
        }
        database.tables.push_back(std::move(table));
    }
    return SchemaSnapshot{{database}};
}

SchemaSnapshot OneParameterNameSnapshot(std::size_t columns) {
    // None of them is a parameter name's character, and none needs an escape in JSON or stands
    // for anything in a script.
    static constexpr std::string_view kCleaned = " !%&()*+,-./;<=>?^{|}~";
    TableSchema table;
    table.name = "One Parameter";
    table.columns.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        std::string name = "c";
        // Writes c as four base-22 digits, lowest first, so names stay distinct up to 22^4 =
        // 234,256 columns. For c = 23 the digits are 1, 1, 0, 0, giving "c!!" and two spaces.
        for (std::size_t rest = c, i = 0; i < 4; ++i, rest /= kCleaned.size()) {
            name += kCleaned[rest % kCleaned.size()];
        }
        table.columns.push_back({std::move(name), "int", 4, 10, 0, false, ""});
    }
    // Needs at least one column, since front() on an empty vector is undefined.
    table.primaryKey = {table.columns.front().name};
    DatabaseSchema database;
    database.name = "bench";
    database.tables.push_back(std::move(table));
    return SchemaSnapshot{{database}};
}

SchemaSnapshot WideKeySnapshot(std::size_t columns) {
    TableSchema table;
    table.name = "Wide Key";
    table.columns.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        table.columns.push_back({"column_" + std::to_string(c), "int", 4, 10, 0, false, ""});
    }
    // The decrement sits in the test so that the unsigned index stops after 0. With 20 columns it
    // skips 19 and 9, leaving 18 key names from column_18 down to column_0.
    for (std::size_t c = columns; c-- > 0;) {
        if (c % 10 != 9) {
            table.primaryKey.push_back(table.columns[c].name);
        }
    }
    DatabaseSchema database;
    database.name = "bench";
    database.tables.push_back(std::move(table));
    return SchemaSnapshot{{database}};
}

std::string DeepUnclosedSnapshotText(std::size_t bytes) {
    std::string text =
        R"({"format": "varnel-schema/1", "databases": [{"name": "bench", "tables": [)"
        R"({"name": "Deep", "columns": [{"name": )";
    // The max keeps the opening text whole when bytes is smaller than it.
    text.resize(std::max(bytes, text.size()), '[');
    return text;
}

}  // namespace varnel::bench
