#pragma once

#include <string_view>

#include "platform/odbc/SqlServerTarget.h"

namespace platform::odbc {

//! Reads an OLE DB connection string of the fixed form
//!   "Provider=SQLOLEDB;Data Source=<server>[;Initial Catalog=<database>];User Id=<login>;
//!    Password=<password>"
//! that is built by joining unquoted values, so a value may itself hold ";", "=", "{" or "}".
//! The keys are therefore found in their fixed order, left to right, each value running to the
//! first marker of the key that may follow it (keys match case-insensitively):
//! - the provider runs to the first ";" and must be SQLOLEDB (or SQLNCLI*, MSOLEDBSQL*);
//! - "Data Source=" must follow; the data source runs to the first ";Initial Catalog=" or
//!   ";User Id=", whichever comes first;
//! - after ";Initial Catalog=" the database runs to the first ";User Id=";
//! - the user id runs to the first ";Password=" after it;
//! - the password is everything after that, to the very end: it is the last key, so whatever it
//!   holds (";", "=", "{", "}", even ";User Id=") can only be password.
//! Values are taken literally: the string is never quoted by its builder, so OLE DB's "..."
//! quoting is not undone (that would alter a password that happens to start and end with ").
//! The result has exactly these five values and each is quoted again for ODBC, so no value can
//! add a key; the worst a hostile server, database or login name does is fail to parse or fail to
//! log in.
//! Throws platform::Error (errors::kInvalidArgument) for a string that does not have this form;
//! its text never contains the password.
SqlServerTarget ParseOleDbConnectionString(std::string_view connectionString);

}  // namespace platform::odbc
