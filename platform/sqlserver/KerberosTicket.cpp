/*
 * Asks the Kerberos library, through GSSAPI, who the default credentials belong to and whether a
 * ticket for a given service can be had. RequirePrincipal turns a missing or expired ticket into
 * an exception through NoTicket, while ServicePrincipalProblem returns the library's words as
 * text, empty for success. Both take those words from StatusText. The small owner classes release
 * each handle on every way out, the throws included.
 */
#include "platform/sqlserver/KerberosTicket.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cstdlib>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::sqlserver {
namespace {

// Each GSSAPI handle released with its owner.
class Buffer {
public:
    Buffer() = default;
    ~Buffer() {
        OM_uint32 minor = 0;
        // Releasing a buffer that was never filled does nothing, so this holds after a failed call
        // too.
        gss_release_buffer(&minor, &buffer_);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    gss_buffer_t Get() { return &buffer_; }
    // Copies by length, since a GSSAPI buffer need not end in a NUL; the copy stays valid after
    // the Buffer is gone.
    std::string Text() const {
        return std::string(static_cast<const char*>(buffer_.value), buffer_.length);
    }

private:
    gss_buffer_desc buffer_ = GSS_C_EMPTY_BUFFER;
};

class Name {
public:
    Name() = default;
    ~Name() {
        OM_uint32 minor = 0;
        gss_release_name(&minor, &name_);
    }
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    // The library writes its handle straight into the member. Fill an object once only: a second
    // handle would overwrite the first, which would then never be released.
    gss_name_t* Out() { return &name_; }
    gss_name_t Get() const { return name_; }

private:
    gss_name_t name_ = GSS_C_NO_NAME;
};

class Credential {
public:
    Credential() = default;
    ~Credential() {
        OM_uint32 minor = 0;
        gss_release_cred(&minor, &credential_);
    }
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;
    gss_cred_id_t* Out() { return &credential_; }
    gss_cred_id_t Get() const { return credential_; }

private:
    gss_cred_id_t credential_ = GSS_C_NO_CREDENTIAL;
};

class Context {
public:
    Context() = default;
    ~Context() {
        OM_uint32 minor = 0;
        gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    gss_ctx_id_t* Out() { return &context_; }

private:
    gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
};

// The library's own words for a status: the mechanism's (Kerberos's) when it gives one, since
// GSSAPI's general ones ("Unspecified GSS failure") say nothing.
std::string StatusText(OM_uint32 major, OM_uint32 minor) {
    const auto text = [](OM_uint32 code, int type, gss_OID mechanism) {
        std::string all;
        // One status can carry several messages. The library keeps its place in this value and
        // sets it back to 0 after the last one, so it must start at 0 and be passed on unchanged.
        // Messages "A" and "B" come out as "A; B".
        OM_uint32 context = 0;
        do {
            OM_uint32 ignored = 0;
            Buffer message;
            if (GSS_ERROR(
                    gss_display_status(&ignored, code, type, mechanism, &context, message.Get()))) {
                // Keeps the messages gathered so far; with none, the caller gets an empty text and
                // falls back.
                break;
            }
            all += (all.empty() ? "" : "; ") + message.Text();
        } while (context != 0);
        return all;
    };
    if (minor != 0) {
        if (std::string mechanism = text(minor, GSS_C_MECH_CODE, GSS_C_NO_OID);
            !mechanism.empty()) {
            return mechanism;
        }
    }
    return text(major, GSS_C_GSS_CODE, GSS_C_NO_OID);
}

std::string CacheShown() {
    const char* cache = std::getenv("KRB5CCNAME");
    // An empty KRB5CCNAME counts as unset.
    return cache != nullptr && *cache != '\0' ? "the credential cache " + std::string(cache)
                                              : "the default credential cache";
}

// The library's words name the cache already ("No Kerberos credentials available (default
// cache: FILE:/tmp/cc)").
std::string Why(OM_uint32 major, OM_uint32 minor) {
    const std::string text = StatusText(major, minor);
    return text.empty() ? CacheShown() + " holds none" : text;
}

// Never returns, so the code after a call to it runs only when the check before it passed.
[[noreturn]] void NoTicket(const std::string& server, const std::string& why) {
    throw platform::Error(errors::kNoKerberosTicket,
                          "Cannot log in to " + server +
                              " with Kerberos: there is no Kerberos ticket (" + why +
                              "). Get one with kinit, or log in with a SQL Server login.");
}

}  // namespace

std::string KerberosTicket::RequirePrincipal(const std::string& server) {
    OM_uint32 minor = 0;
    Credential credential;
    OM_uint32 lifetime = 0;
    // No name is given, so the default credentials decide the principal; GSS_C_INITIATE asks for
    // credentials to log in with, not those a service accepts with.
    OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                       GSS_C_INITIATE, credential.Out(), nullptr, &lifetime);
    if (GSS_ERROR(major)) {
        NoTicket(server, Why(major, minor));
    }
    Name name;
    major = gss_inquire_cred(&minor, credential.Get(), name.Out(), &lifetime, nullptr, nullptr);
    // Expiry can show as an error status or as success with a lifetime of 0. The status is itself
    // an error, so this test has to come before the general one below, or the message would not
    // say that the ticket has expired.
    if (major == GSS_S_CREDENTIALS_EXPIRED || (!GSS_ERROR(major) && lifetime == 0)) {
        NoTicket(server, "the ticket in " + CacheShown() + " has expired");
    }
    if (GSS_ERROR(major)) {
        NoTicket(server, Why(major, minor));
    }
    Buffer shown;
    if (GSS_ERROR(gss_display_name(&minor, name.Get(), shown.Get(), nullptr))) {
        // The ticket is there and only its name cannot be shown, so the login is not refused: the
        // caller gets an empty principal.
        return std::string();
    }
    return shown.Text();
}

std::string KerberosTicket::ServicePrincipalProblem(const std::string& spn) {
    OM_uint32 minor = 0;
    // Borrows the bytes of `spn` without copying them; the cast is needed only because the GSSAPI
    // struct has no const pointer.
    gss_buffer_desc text{spn.size(), const_cast<char*>(spn.data())};
    Name name;
    // This name type has the text read as a Kerberos principal, "MSSQLSvc/host:port", and not as
    // GSSAPI's host-based "service@host" form.
    OM_uint32 major = gss_import_name(&minor, &text, GSS_KRB5_NT_PRINCIPAL_NAME, name.Out());
    if (GSS_ERROR(major)) {
        return StatusText(major, minor);
    }
    Context context;
    Buffer token;
    // Starting a context makes the library get the service ticket, which is the question asked
    // here. The token it yields is dropped with its Buffer and not sent to the server. A status
    // that asks for a further step is no GSS_ERROR, so it counts as success.
    major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, context.Out(), name.Get(),
                                 const_cast<gss_OID>(gss_mech_krb5), 0, GSS_C_INDEFINITE,
                                 GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, token.Get(),
                                 nullptr, nullptr);
    return GSS_ERROR(major) ? StatusText(major, minor) : std::string();
}

}  // namespace platform::sqlserver
