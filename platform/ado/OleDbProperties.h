#pragma once

#include <string>
#include <string_view>

#include "platform/SecretText.h"
#include "platform/sqlserver/ConnectionString.h"

namespace platform::ado {

//! The five values of a SQL Server OLE DB connection string.
struct OleDbProperties {
    //! Data Source: the server as typed.
    std::string dataSource;
    //! Initial Catalog; empty when the string has none.
    std::string database;
    //! User Id.
    std::string userId;
    //! Password.
    SecretText password;
};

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
//! The result has exactly these five values, each of which the connection string builder quotes
//! again for its driver, so no value can add a key; the worst a hostile server, database or login
//! name does is fail to parse or fail to log in.
//! Throws platform::Error (errors::kInvalidArgument) for a string that does not have this form;
//! its text never contains the password.
OleDbProperties ParseOleDbProperties(std::string_view connectionString);

//! The request that reaches what `properties` names through `driver`: the Data Source read as
//! server text (platform::sqlserver::ServerTarget::Parse; never as an ODBC data source, since an
//! OLE DB Data Source is a server), the Initial Catalog as the database, and the SQL Server
//! login. The request points at `properties`' password, so it must not outlive them. Throws
//! platform::Error for server text that ServerTarget refuses.
//! With `dataSource` given (a name of odbc.ini that the Data Source names, for the command
//! line's users), the request reaches that data source instead.
platform::sqlserver::ConnectionRequest ToConnectionRequest(const OleDbProperties& properties,
                                                           std::string driver,
                                                           const std::string& dataSource = {});

}  // namespace platform::ado
