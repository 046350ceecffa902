/*
 * Binds the options to the fields of the caller's ConnectionSecurity and leaves it to the parser
 * to enforce which go together. The fields are filled in while the command line is parsed, not
 * here, so the object must still exist then, and WarnOfUncheckedCertificate has something to go by
 * only afterwards.
 */
#include "cli/common/ConnectionSecurityOptions.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace commandline {

void AddConnectionSecurityOptions(CLI::App& app, platform::sqlserver::ConnectionSecurity& security,
                                  CLI::Option* server) {
    auto* encrypt = app.add_flag(
        "--encrypt", security.encrypt,
        "Encrypt the whole session and check the server's certificate against the system's "
        "trusted CAs (or --ca-file) and the server name typed (or --host-name-in-certificate); a "
        "certificate that fails the check refuses the connection before the login is sent. Only "
        "--encrypt checks the certificate: without it the login is encrypted, and the whole "
        "session when the server requires it, with the certificate unchecked");
    auto* trust = app.add_flag("--trust-server-certificate", security.trustServerCertificate,
                               "Encrypt the whole session without checking the server's "
                               "certificate (a warning says so on every run)");
    // Given without --encrypt, or next to --trust-server-certificate, this is refused by the
    // parser, since no certificate check would then use the file. The host name below follows the
    // same rule.
    auto* caFile = app.add_option("--ca-file", security.caFile,
                                  "With --encrypt: trust the CAs of this PEM file instead of the "
                                  "system's (the FreeTDS driver)")
                       ->type_name("FILE")
                       ->needs(encrypt)
                       ->excludes(trust);
    auto* hostName = app.add_option("--host-name-in-certificate", security.hostNameInCertificate,
                                    "With --encrypt: the name the server's certificate must be "
                                    "issued for, when not the server name typed (Microsoft's "
                                    "ODBC Driver 18)")
                         ->type_name("NAME")
                         ->needs(encrypt)
                         ->excludes(trust);
    // Tied to neither --encrypt nor --trust-server-certificate, because it concerns the Kerberos
    // login and not the certificate.
    auto* spn = app.add_option("--server-spn", security.serverSpn,
                               "The Kerberos service principal to ask for when logging in "
                               "without --user, for a server reached by an address or an alias "
                               "(default MSSQLSvc/<server as typed>:<port>)")
                    ->type_name("SPN");
    // With a server option, each of these is refused unless that option is given too, so --encrypt
    // alone does not parse. A null server leaves out this rule, and the ones set above still hold.
    if (server != nullptr) {
        for (CLI::Option* option : {encrypt, trust, caFile, hostName, spn}) {
            option->needs(server);
        }
    }
}

void WarnOfUncheckedCertificate(const platform::sqlserver::ConnectionSecurity& security,
                                std::string_view program, std::ostream& err) {
    // Only this flag is looked at, so the warning also appears when --encrypt is given with it.
    if (security.trustServerCertificate) {
        err << program
            << ": warning: --trust-server-certificate: the server's certificate is not checked; "
               "anyone who can answer on the server's address can read and change the session\n";
    }
}

}  // namespace commandline
