#pragma once

#include <string>

namespace platform::sqlserver {

//! The Kerberos side of an integrated login, asked through GSSAPI (MIT's libgssapi_krb5) before
//! and after the driver tries it: the driver itself says only that the connection failed.
class KerberosTicket {
public:
    //! The principal of the default credential cache (KRB5CCNAME, else the system's default),
    //! e.g. "ann@EXAMPLE.TEST". Throws platform::Error (errors::kNoKerberosTicket) with a
    //! message that says there is no Kerberos ticket and names kinit, when the cache holds no
    //! ticket or only an expired one. `server` names the server in that message.
    static std::string RequirePrincipal(const std::string& server);

    //! Why no ticket for the service principal `spn` ("MSSQLSvc/host:port", the default realm
    //! added) can be had with the default credentials, as the Kerberos library says it (e.g.
    //! "Server MSSQLSvc/127.0.0.1:1533@EXAMPLE.TEST not found in Kerberos database"); empty
    //! when one can be had.
    static std::string ServicePrincipalProblem(const std::string& spn);
};

}  // namespace platform::sqlserver
