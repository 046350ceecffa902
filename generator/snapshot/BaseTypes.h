#pragma once

#include <string>
#include <string_view>

namespace varnel::snapshot {

//! The base system type names of SQL Server that a snapshot column's `type` may hold.
struct BaseTypes {
    //! True for a base system type name ("int", "nvarchar", "timestamp", "geography", ...) in
    //! any letter case, as the server itself reads type names; false for anything else, alias
    //! types such as "sysname" included (their base type stands in a snapshot).
    static bool IsBaseType(std::string_view type);
    //! The fault to report for `type`, which is no base type: what it is and what would do.
    static std::string Refusal(std::string_view type);
};

}  // namespace varnel::snapshot
