#include "generator/snapshot/BaseTypes.h"
#include "platform/AsciiCase.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace varnel::snapshot {

namespace {

// SQL Server's system types that are no alias of another (sys.types where user_type_id equals
// system_type_id), sorted.
constexpr std::array<std::string_view, 33> kBaseTypes{
    "bigint",      "binary",         "bit",     "char",          "date",      "datetime",
    "datetime2",   "datetimeoffset", "decimal", "float",         "geography", "geometry",
    "hierarchyid", "image",          "int",     "money",         "nchar",     "ntext",
    "numeric",     "nvarchar",       "real",    "smalldatetime", "smallint",  "smallmoney",
    "sql_variant", "text",           "time",    "timestamp",     "tinyint",   "uniqueidentifier",
    "varbinary",   "varchar",        "xml",
};

}  // namespace

bool BaseTypes::IsBaseType(std::string_view type) {
    // Asked for every column of a snapshot, so nothing is copied, and most names differ from a
    // base type's in their length or first letter already.
    return std::any_of(kBaseTypes.begin(), kBaseTypes.end(), [type](std::string_view base) {
        return base.size() == type.size() && platform::AsciiLower(type.front()) == base.front() &&
               platform::EqualsIgnoringAsciiCase(base, type);
    });
}

std::string BaseTypes::Refusal(std::string_view type) {
    // Quoted as JSON, so that the name reads as it stands in the file.
    const std::string quoted = nlohmann::json(std::string(type))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (platform::AsciiLower(type) == "sysname") {
        return quoted + " is an alias type; write its base type, \"nvarchar\" with length 128";
    }
    if (platform::AsciiLower(type) == "rowversion") {
        return quoted + " is written \"timestamp\", the base type of a rowversion column";
    }
    return quoted + " is not a SQL Server base type, such as \"int\" or \"nvarchar\"";
}

}  // namespace varnel::snapshot
