/*
 * Builds the connection text in two stages: the names are joined as an ordinary string by Shown,
 * and that string is then copied together with the password into a SecretText. Both ForServer and
 * ForDatabase pass their names through CheckValue first, so a refused name throws before the
 * password is read. Shown makes no check of its own and formats whatever names it is given.
 */
#include "deploy/ProviderString.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace brindle {
namespace {

//! The number of the failure raised for a name that cannot go into a connection string.
constexpr std::int32_t kInvalidConnectionValue = platform::errors::kBadConnectionText;

// Looks for all three markers whichever name is being checked. The search runs on a lowered copy
// but the message is cut from the original at the same offset, which relies on lowering keeping
// every byte in its place: "db1;User ID=x" is caught at offset 3 and quoted as ";User ID=".
void CheckValue(const std::string& value, const char* what) {
    const std::string lower = platform::AsciiLower(value);
    for (const char* marker : {";initial catalog=", ";user id=", ";password="}) {
        if (lower.find(marker) != std::string::npos) {
            throw platform::Error(kInvalidConnectionValue,
                                  std::string("The ") + what +
                                      " cannot be used in a connection string: it holds \"" +
                                      value.substr(lower.find(marker), std::strlen(marker)) + "\"");
        }
    }
}

platform::SecretText WithPassword(const std::string& shown, const platform::SecretText& password) {
    static constexpr std::string_view kPasswordKey = ";Password=";
    platform::SecretText text;
    // Reserved up front: a reallocation would leave a copy of the password in freed memory.
    text.Reserve(shown.size() + kPasswordKey.size() + password.Reveal().size());
    text.Append(shown);
    text.Append(kPasswordKey);
    text.Append(password.Reveal());
    return text;
}

}  // namespace

std::string ProviderString::Shown(const std::string& server, const std::string* database,
                                  const std::string& user) {
    std::string text = "Provider=SQLOLEDB;Data Source=" + server;
    // A null database leaves the key out altogether, whereas an empty name would still write
    // ";Initial Catalog=" with nothing after it.
    if (database != nullptr) {
        text += ";Initial Catalog=" + *database;
    }
    text += ";User Id=" + user;
    return text;
}

platform::SecretText ProviderString::ForServer(const std::string& server, const std::string& user,
                                               const platform::SecretText& password) {
    CheckValue(server, "server name");
    CheckValue(user, "user name");
    return WithPassword(Shown(server, nullptr, user), password);
}

platform::SecretText ProviderString::ForDatabase(const std::string& server,
                                                 const std::string& database,
                                                 const std::string& user,
                                                 const platform::SecretText& password) {
    CheckValue(server, "server name");
    CheckValue(database, "database name");
    CheckValue(user, "user name");
    return WithPassword(Shown(server, &database, user), password);
}

}  // namespace brindle
