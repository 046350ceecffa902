#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Error;
}

namespace varnel::live {

//! Numbers of the errors that the live catalogue raises itself (the server's own errors carry
//! platform::Error::FromServer numbers instead). They sit in the catalogue's own facility range,
//! away from any server error number.
struct CatalogueError {
    static constexpr std::int32_t kBase = -2147199744;  // 0x80045500
    //! A server, data source, login or password text that cannot be put into a connection string.
    static constexpr std::int32_t kBadConnectionText = kBase + 1;
    //! No ODBC driver for SQL Server is installed.
    static constexpr std::int32_t kNoDriver = kBase + 2;
    //! The catalogue was used before Connect, or Connect was called twice.
    static constexpr std::int32_t kNotConnected = kBase + 3;
    //! StoredProcedures::Item found no procedure of that name.
    static constexpr std::int32_t kNotFound = kBase + 4;
    //! A procedure text that does not begin with CREATE PROCEDURE.
    static constexpr std::int32_t kBadProcedureText = kBase + 5;
    //! A change to a procedure that is already part of a database, or Alter of one that is not.
    static constexpr std::int32_t kWrongProcedureState = kBase + 6;

    //! The server's own error for a database name it has no database of, the empty name
    //! included: number 911 and its message.
    static platform::Error UnknownDatabase(const std::string& name);
};

}  // namespace varnel::live
