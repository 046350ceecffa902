#pragma once

#include <string>

#include "platform/SecretText.h"

namespace brindle {

//! The OLE DB connection strings of a deployment run: "Provider=SQLOLEDB;Data Source=<server>"
//! then ";Initial Catalog=<database>" for a database connection, then ";User Id=<user>" and
//! ";Password=<password>", each value inserted unchanged. The connection reads the keys in this
//! fixed order, each value running to the marker of a key that may follow it, so a server,
//! database or user name that holds such a marker (";Initial Catalog=", ";User Id=",
//! ";Password=", in any case) would hand part of itself to another key; such a name is refused
//! instead. The password is last and may hold anything.
class ProviderString {
public:
    //! The connection to the server itself. Throws platform::Error for a refused name.
    static platform::SecretText ForServer(const std::string& server, const std::string& user,
                                          const platform::SecretText& password);
    //! The connection with `database` as its catalogue. Throws platform::Error for a refused
    //! name.
    static platform::SecretText ForDatabase(const std::string& server, const std::string& database,
                                            const std::string& user,
                                            const platform::SecretText& password);
    //! The same string without its Password piece: what may be shown or recorded.
    static std::string Shown(const std::string& server, const std::string* database,
                             const std::string& user);
};

}  // namespace brindle
