/*
 * Builds the OLE DB connection strings for a server or one of its databases, with the password
 * held only in SecretText. ForServer and ForDatabase pass each name to CheckValue, which may throw
 * platform::Error, then take the password-free text from Shown and let WithPassword add the
 * password as the last key.
 */
#include "deploy/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/Error.h"

namespace brindle {
namespace {

//! The number of the failure raised for a name that cannot go into a connection string.
constexpr std::int32_t kInvalidConnectionValue = -2147024809;  // E_INVALIDARG

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void CheckValue(const std::string& value, const char* what) {
    const std::string lower = Lower(value);
    for (const char* marker : {";initial catalog=", ";user id=", ";password="}) {
        if (lower.find(marker) != std::string::npos) {
            // Lower keeps the length, so the position found in its result also fits `value`. The
            // message quotes the marker as the caller spelled it and nothing after it: a name
            // holding ";PASSWORD=x" is reported with ";PASSWORD=".
            throw platform::Error(kInvalidConnectionValue,
                                  std::string("The ") + what +
                                      " cannot be used in a connection string: it holds \"" +
                                      value.substr(lower.find(marker), std::strlen(marker)) + "\"");
        }
    }
}

SecretText WithPassword(const std::string& shown, const SecretText& password) {
    static constexpr std::string_view kPasswordKey = ";Password=";
    SecretText text;
    // Reserved up front: a reallocation would leave a copy of the password in freed memory.
    text.Reserve(shown.size() + kPasswordKey.size() + password.Reveal().size());
    // The three pieces appended are exactly those counted in the reservation; a further piece has
    // to be added to that sum as well.
    text.Append(shown);
    text.Append(kPasswordKey);
    text.Append(password.Reveal());
    return text;
}

}  // namespace

std::string ConnectionString::Shown(const std::string& server, const std::string* database,
                                    const std::string& user) {
    std::string text = "Provider=SQLOLEDB;Data Source=" + server;
    // A null database leaves the catalogue key out: server "a" and user "u" give
    // "Provider=SQLOLEDB;Data Source=a;User Id=u".
    if (database != nullptr) {
        text += ";Initial Catalog=" + *database;
    }
    text += ";User Id=" + user;
    return text;
}

SecretText ConnectionString::ForServer(const std::string& server, const std::string& user,
                                       const SecretText& password) {
    CheckValue(server, "server name");
    CheckValue(user, "user name");
    return WithPassword(Shown(server, nullptr, user), password);
}

SecretText ConnectionString::ForDatabase(const std::string& server, const std::string& database,
                                         const std::string& user, const SecretText& password) {
    CheckValue(server, "server name");
    CheckValue(database, "database name");
    CheckValue(user, "user name");
    return WithPassword(Shown(server, &database, user), password);
}

}  // namespace brindle
