#include "deploy/ConnectionString.h"

namespace brindle {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string WithoutPassword(const std::string& server, const std::string* database,
                            const std::string& user) {
    std::string text = "Provider=SQLOLEDB;Data Source=" + ConnectionString::Value(server);
    if (database != nullptr) {
        text += ";Initial Catalog=" + ConnectionString::Value(*database);
    }
    text += ";User Id=" + ConnectionString::Value(user);
    return text;
}

SecretText WithPassword(const std::string& shown, const SecretText& password) {
    SecretText text;
    // Reserved up front: a reallocation would leave a copy of the password in freed memory.
    const std::string quotedPrefix = ";Password=";
    text.Reserve(shown.size() + quotedPrefix.size() + 2 * password.Reveal().size() + 2);
    text.Append(shown);
    text.Append(quotedPrefix);
    const std::string& secret = password.Reveal();
    const bool quote = secret.find(';') != std::string::npos ||
                       (!secret.empty() && (secret.front() == '"' || secret.front() == '\'' ||
                                            IsBlank(secret.front()) || IsBlank(secret.back())));
    if (!quote) {
        text.Append(secret);
        return text;
    }
    text.Append("\"");
    for (const char c : secret) {
        text.Append(c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1));
    }
    text.Append("\"");
    return text;
}

}  // namespace

std::string ConnectionString::Value(const std::string& value) {
    const bool quote = value.find(';') != std::string::npos ||
                       (!value.empty() && (value.front() == '"' || value.front() == '\'' ||
                                           IsBlank(value.front()) || IsBlank(value.back())));
    if (!quote) {
        return value;
    }
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

SecretText ConnectionString::ForServer(const std::string& server, const std::string& user,
                                       const SecretText& password) {
    return WithPassword(WithoutPassword(server, nullptr, user), password);
}

SecretText ConnectionString::ForDatabase(const std::string& server, const std::string& database,
                                         const std::string& user, const SecretText& password) {
    return WithPassword(WithoutPassword(server, &database, user), password);
}

std::string ConnectionString::Shown(const std::string& server, const std::string* database,
                                    const std::string& user) {
    return WithoutPassword(server, database, user);
}

}  // namespace brindle
