#pragma once

#include <string>

#include "deploy/SecretText.h"

namespace brindle {

//! The OLE DB connection strings of a deployment run: "Provider=SQLOLEDB;Data Source=<server>"
//! then ";Initial Catalog=<database>" for a database connection, then ";User Id=<user>" and
//! ";Password=<password>". A value is written as it is unless it could be read as more than one
//! value (it holds a ';', begins with a quote, or begins or ends with white space); such a value
//! is enclosed in double quotes with inner double quotes doubled, so that no server, database or
//! user name can add or replace a key.
class ConnectionString {
  public:
    //! The connection to the server itself.
    static SecretText ForServer(const std::string& server, const std::string& user,
                                const SecretText& password);
    //! The connection with `database` as its catalogue.
    static SecretText ForDatabase(const std::string& server, const std::string& database,
                                  const std::string& user, const SecretText& password);
    //! The same string without its Password piece: what may be shown or recorded.
    static std::string Shown(const std::string& server, const std::string* database,
                             const std::string& user);
    //! `value` as it goes into a connection string (see the class comment).
    static std::string Value(const std::string& value);
};

}  // namespace brindle
