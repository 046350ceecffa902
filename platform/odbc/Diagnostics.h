#pragma once

#include <sql.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/OdbcError.h"

namespace platform::odbc {

//! The one place where ODBC results become errors: every ODBC call of the layer goes through it.
//! Returns `rc` when it is SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA or SQL_NEED_DATA;
//! otherwise throws OdbcError built from the diagnostic records of `handle` (of kind
//! `handleType`). `action` names the call ("SQLExecDirectW") and is the description only when the
//! driver left no record.
SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view action);

//! Reads every diagnostic record of `handle`, messages converted to UTF-8 and stripped of their
//! bracket tags. Never throws for a missing record; returns what could be read.
std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

//! Removes the leading "[...]" tags that the driver manager and drivers put before a message
//! ("[unixODBC][FreeTDS][SQL Server]Invalid object name 'x'." gives "Invalid object name 'x'.").
//! Only tags at the very start are removed; brackets later in the text are the server's own.
std::string StripVendorTags(std::string_view message);

}  // namespace platform::odbc
