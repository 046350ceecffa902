#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/Error.h"

// Every number that the tools raise themselves, in one place. A server's own errors are not
// here: they arrive as platform::Error::FromServer(native number).
namespace platform::errors {

namespace detail {
constexpr std::int32_t Hresult(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}
}  // namespace detail

// COM's generic failures.

//! A failure with no better number, such as a fault of the standard library (E_FAIL).
inline constexpr std::int32_t kUnspecifiedFailure = detail::Hresult(0x80004005u);
//! An argument that cannot be used, such as text that is not valid UTF-8 (E_INVALIDARG).
inline constexpr std::int32_t kInvalidArgument = detail::Hresult(0x80070057u);
//! A value that is not of the type asked for (DISP_E_TYPEMISMATCH).
inline constexpr std::int32_t kTypeMismatch = detail::Hresult(0x80020005u);

// The automation runtime's errors, as a COM client of it sees them.

//! "Object variable or With block variable not set": an object that is not there.
inline constexpr std::int32_t kObjectNotSet = detail::Hresult(0x800A005Bu);
//! The same failure as the runtime's own error number, as Brindle raises it.
inline constexpr std::int32_t kObjectNotSetNumber = 91;
//! The text of kObjectNotSet and kObjectNotSetNumber.
inline constexpr const char* kObjectNotSetText = "Object variable or With block variable not set";
//! "Overflow": a count that does not fit the integer it must be held in (the runtime's error 6).
inline constexpr std::int32_t kOverflowNumber = 6;
//! "ActiveX component can't create object": a factory gave no object.
inline constexpr std::int32_t kCannotCreateObject = detail::Hresult(0x800A01ADu);

// ADO's errors, for the recordset and connection stand-ins.

//! "Item cannot be found in the collection corresponding to the requested name or ordinal."
inline constexpr std::int32_t kItemNotFound = detail::Hresult(0x800A0CC1u);
//! "Either BOF or EOF is True, or the current record has been deleted."
inline constexpr std::int32_t kNoCurrentRecord = detail::Hresult(0x800A0BCDu);
//! "Operation is not allowed when the object is closed."
inline constexpr std::int32_t kObjectClosed = detail::Hresult(0x800A0E78u);
//! The text of kObjectClosed.
inline constexpr const char* kObjectClosedText =
    "Operation is not allowed when the object is closed.";
//! "Operation is not allowed when the object is open."
inline constexpr std::int32_t kObjectOpen = detail::Hresult(0x800A0E79u);
//! The text of kObjectOpen.
inline constexpr const char* kObjectOpenText = "Operation is not allowed when the object is open.";

// The SQL Server access path's own failures, in a facility range of their own, away from any
// server error number.

//! The first number of the range.
inline constexpr std::int32_t kAccessBase = detail::Hresult(0x80045500u);
//! The server's catalogue answered with rows of an unexpected shape.
inline constexpr std::int32_t kMalformedCatalogue = kAccessBase;
//! A server, data source, driver, login, password or database text that the chosen driver
//! cannot carry in a connection string.
inline constexpr std::int32_t kBadConnectionText = kAccessBase + 1;
//! No ODBC driver for SQL Server is installed.
inline constexpr std::int32_t kNoDriver = kAccessBase + 2;
//! The catalogue was used before Connect, or Connect was called twice.
inline constexpr std::int32_t kNotConnected = kAccessBase + 3;
//! A catalogue collection has no item of that name.
inline constexpr std::int32_t kNotFound = kAccessBase + 4;
//! A procedure text that does not begin with CREATE PROCEDURE.
inline constexpr std::int32_t kBadProcedureText = kAccessBase + 5;
//! A change to a procedure that is already part of a database, or Alter of one that is not.
inline constexpr std::int32_t kWrongProcedureState = kAccessBase + 6;
//! An application lock that another session holds past the wait allowed, or that the server
//! refused.
inline constexpr std::int32_t kLockNotGranted = kAccessBase + 7;
//! A wait for an application lock that the user stopped.
inline constexpr std::int32_t kWaitStopped = kAccessBase + 8;
//! A connection to a server that went away after it was made (a link failure of SQLSTATE class
//! 08, or a driver that reports the connection dead): the end of the run on that server.
inline constexpr std::int32_t kConnectionLost = kAccessBase + 9;
//! True when `error` is a platform::Error numbered kConnectionLost. The handlers that turn a
//! failed step into an outcome and go on pass such an error up instead: every later step on
//! that server would fail the same way.
bool IsConnectionLost(const std::exception& error) noexcept;
//! A login through Kerberos with no usable ticket in the credential cache (none, or expired).
inline constexpr std::int32_t kNoKerberosTicket = kAccessBase + 16;

// The programs' own failures, numbered as the first user-defined server errors, so that they
// show as 50000 and up.

//! A snapshot, option or input that cannot be used (shown as 50000).
inline constexpr std::int32_t kUserError = Error::kServerErrorBase + 50000;
//! A snapshot that cannot be read, written or used.
inline constexpr std::int32_t kSnapshotError = kUserError;
//! A file that cannot be read or written (shown as 50001).
inline constexpr std::int32_t kFileError = Error::kServerErrorBase + 50001;

// The server's own errors that the tools raise where the server would, as native numbers for
// platform::Error::FromServer.

//! SQL Server's error for an identifier longer than 128 characters.
inline constexpr std::int32_t kIdentifierTooLongNumber = 103;
//! SQL Server's error for a statement that the login has no permission for.
inline constexpr std::int32_t kPermissionDeniedNumber = 262;
//! SQL Server's error for a name that another object of the database already has.
inline constexpr std::int32_t kObjectExistsNumber = 2714;
//! SQL Server's error for an object that a database does not have (sp_helptext and the like).
inline constexpr std::int32_t kNoSuchObjectNumber = 15009;

//! SQL Server's error for a database name it has no database of.
inline constexpr std::int32_t kUnknownDatabaseNumber = 911;
//! The server's error for a database name it has no database of, the empty name included:
//! number 911 and SQL Server's message.
Error UnknownDatabase(std::string_view name);
//! SQL Server's error for a role or user that a database does not have.
inline constexpr std::int32_t kUnknownPrincipalNumber = 15151;
//! The error for granting to `role`, which the database `database` has no role or user of:
//! number 15151, with a description that names both.
Error UnknownRole(std::string_view role, std::string_view database);

//! The number as the tools show it: `number` less kServerErrorBase, so that a server's own
//! error reads as the server gave it (18456, 2714).
std::int64_t ShownNumber(std::int32_t number) noexcept;

//! "Error # N - description", with N the ShownNumber of `number`.
std::string FormatError(std::int32_t number, std::string_view description);
//! FormatError of the error's number and description.
std::string FormatError(const Error& error);

}  // namespace platform::errors
