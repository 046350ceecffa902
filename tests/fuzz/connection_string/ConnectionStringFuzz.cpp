// The shared connection string builder, read back the way the driver manager and each driver
// read a string. Properties: every value that is carried reads back as itself among exactly the
// keys the builder meant to write (none added, none repeated); a value that is not carried is
// refused as the connection text error; the password appears in no message and in no shown
// string. Input: a flags byte, then the server text, database, login and password, one per line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SecretText.h"
#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/SqlServerDriver.h"
#include "tests/support/ConnectionStringReader.h"

namespace {

using Keys = testsupport::ConnectionKeys;
using platform::sqlserver::DriverKind;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

bool ReadBack(const std::string& text, DriverKind kind, Keys& keys) {
    auto read = testsupport::ReadConnectionString(text, kind);
    if (!read) {
        return false;
    }
    keys = std::move(*read);
    return true;
}

void CheckOne(const Keys& keys, const std::string& key, const std::string& value) {
    if (keys.count(key) != 1 || keys.find(key)->second != value) {
        Broken("a value did not read back as itself, once");
    }
}

// The fixed words of the builder's refusals, which a password may happen to repeat.
const char* const kFixedWords[] = {
    "The login name is empty.",
    "The login name",
    "The database name",
    "The data source name",
    "The driver name",
    "The server name",
    "The password",
    " cannot be given to the FreeTDS driver: ",
    " cannot be given to the ODBC driver: ",
    "it holds a NUL character.",
    "it holds \"}\" together with \";\" or a leading \"{\", which that driver cannot be "
    "given unchanged.",
    "The login name is longer than ",
    " characters (it has ",
    "), which SQL Server does not take.",
    "The password is longer than 128 characters, which SQL Server does not take.",
    "\" has the form DOMAIN\\name, which would be sent as a Windows (NTLM) login, not as the "
    "SQL Server login asked for. To log in as a Windows account, get a Kerberos ticket with "
    "kinit and leave out the login name (--user).",
};

// Reads `section` as FreeTDS reads freetds.conf: a line at a time of at most 255 bytes, the
// value after the first "=" up to ";" or "#", blanks at its ends dropped and runs folded.
std::map<std::string, std::string> ReadSection(const std::string& section) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < section.size()) {
        std::size_t end = section.find('\n', start);
        end = end == std::string::npos ? section.size() : end;
        std::string line = section.substr(start, end - start);
        if (line.size() > 254) {
            Broken("a line FreeTDS reads as two");
        }
        start = end + 1;
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '[' || equals == std::string::npos) {
            continue;
        }
        const auto fold = [](std::string text) {
            std::string out;
            for (const char c : text) {
                if (c == ';' || c == '#') {
                    break;
                }
                const bool blank = c == ' ' || c == '\t';
                if (blank && (out.empty() || out.back() == ' ')) {
                    continue;
                }
                out += blank ? ' ' : c;
            }
            while (!out.empty() && out.back() == ' ') {
                out.pop_back();
            }
            return out;
        };
        values[fold(line.substr(0, equals))] = fold(line.substr(equals + 1));
    }
    return values;
}

bool Shows(const std::string& text, const std::string& password,
           const std::vector<std::string>& others) {
    // A short password may be any word of a message. Where the message names another value, or
    // has its fixed words, the password is not looked for; it counts only where it stands whole
    // in the rest.
    if (password.size() < 8) {
        return false;
    }
    for (const std::string& other : others) {
        if (other.find(password) != std::string::npos) {
            return false;  // shown as that value, which may be shown
        }
    }
    std::vector<bool> covered(text.size(), false);
    const auto cover = [&](const std::string& part) {
        if (part.empty()) {
            return;
        }
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(at),
                      covered.begin() + static_cast<std::ptrdiff_t>(at + part.size()), true);
        }
    };
    for (const std::string& other : others) {
        cover(other);
    }
    for (const char* fixed : kFixedWords) {
        cover(fixed);
    }
    for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at + 1)) {
        if (std::none_of(covered.begin() + static_cast<std::ptrdiff_t>(at),
                         covered.begin() + static_cast<std::ptrdiff_t>(at + password.size()),
                         [](bool c) { return c; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    std::vector<std::string> fields(4);
    std::size_t field = 0;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n' && field < 3) {
            ++field;
        } else {
            fields[field].push_back(static_cast<char>(data[i]));
        }
    }
    const std::string& server = fields[0];
    const std::string& database = fields[1];
    const std::string& user = fields[2];
    const platform::SecretText password{std::string(fields[3])};
    const std::vector<std::string> others{server, database, user};

    platform::sqlserver::ConnectionRequest request;
    try {
        request.target = (flags & 1) ? platform::sqlserver::ServerTarget::DataSource(server)
                                     : platform::sqlserver::ServerTarget::Parse(server);
    } catch (const platform::Error& error) {
        if (error.Number() != platform::errors::kBadConnectionText) {
            Broken("server text refused with another number");
        }
        return 0;
    }
    static const char* const kDrivers[] = {"FreeTDS", "ODBC Driver 18 for SQL Server",
                                           "ODBC Driver 17 for SQL Server"};
    request.driver = kDrivers[(flags >> 1) % 3];
    request.database = database;
    request.integratedSecurity = (flags & 8) != 0;
    request.user = user;
    request.password = &password;
    request.encrypt = (flags & 16) != 0;
    request.trustServerCertificate = (flags & 32) != 0;
    const DriverKind kind = platform::sqlserver::KindOfDriver(request.driver);
    const bool section = platform::sqlserver::NeedsFreeTdsSection(request);

    // The private freetds.conf section: the CA file (the database line here; none is the
    // system's CAs) reads back as itself, or is refused.
    if (section && (flags & 64) != 0) {
        request.caFile = database;
        try {
            const auto values =
                ReadSection(platform::sqlserver::FreeTdsSection(request, "fuzz-check"));
            if (values.count("ca file") != 1 ||
                values.find("ca file")->second != (database.empty() ? "system" : database) ||
                values.find("host")->second != request.target.host || values.size() != 7) {
                Broken("a freetds.conf value did not read back as itself");
            }
        } catch (const platform::Error& error) {
            if (error.Number() != platform::errors::kBadConnectionText) {
                Broken("a freetds.conf value refused with another number");
            }
        }
        return 0;
    }

    std::string text;
    try {
        text = platform::sqlserver::BuildConnectionString(request, "fuzz-check").Reveal();
    } catch (const platform::Error& error) {
        if (error.Number() != platform::errors::kBadConnectionText) {
            Broken("a value refused with another number");
        }
        if (Shows(error.Description(), password.Reveal(), others)) {
            std::fprintf(stderr, "refusal: %s\n", error.Description().c_str());
            Broken("the password is in a refusal");
        }
        return 0;
    }
    // The shown string is the real one with the password masked, and nothing else changed.
    {
        Keys real;
        Keys shown;
        if (!ReadBack(text, DriverKind::Microsoft, real) ||
            !ReadBack(platform::sqlserver::ShownConnectionString(request, "fuzz-check"),
                      DriverKind::Microsoft, shown)) {
            Broken("the string cannot be read back");
        }
        if (!request.integratedSecurity) {
            if (shown.count("PWD") != 1 || shown.find("PWD")->second != "****") {
                Broken("the shown string does not mask the password");
            }
            real.erase("PWD");
            shown.erase("PWD");
        }
        if (real != shown) {
            Broken("the shown string differs in more than the password");
        }
    }

    std::vector<DriverKind> readers{DriverKind::Microsoft};
    if (kind == DriverKind::FreeTds) {
        readers.push_back(DriverKind::FreeTds);  // the driver manager reads it first, then FreeTDS
    }
    for (const DriverKind reader : readers) {
        Keys keys;
        if (!ReadBack(text, reader, keys)) {
            Broken("the string cannot be read back");
        }
        std::size_t expected = 0;
        const auto expect = [&](const std::string& key, const std::string& value) {
            CheckOne(keys, key, value);
            ++expected;
        };
        if (request.target.IsDataSource()) {
            expect("DSN", request.target.dataSource);
        } else {
            expect("Driver", request.driver);
            if (section) {
                expect("Servername", "fuzz-check");
            } else {
                ++expected;  // Server, whose form the driver decides
                if (keys.count("Server") != 1) {
                    Broken("Server not once");
                }
            }
            if (kind == DriverKind::FreeTds) {
                expected += keys.count("Port") == 1 ? 1 : 0;
                expect("TDS_Version", "7.4");
                expect("ClientCharset", "UTF-8");
            }
        }
        if (!database.empty()) {
            expect("Database", database);
        }
        if (!request.integratedSecurity) {
            expect("UID", user);
            expect("PWD", password.Reveal());
        } else {
            expected += keys.count("Trusted_Connection");
        }
        expected +=
            keys.count("Encrypt") + keys.count("Encryption") + keys.count("TrustServerCertificate");
        if (keys.size() != expected) {
            Broken("a key was added");
        }
    }
    return 0;
}
