#include "platform/ado/OleDbProperties.h"

#include <algorithm>
#include <string>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::ado {
namespace {

[[noreturn]] void Invalid(const std::string& why) {
    // Never quote the string itself here: it holds the password.
    throw platform::Error(errors::kInvalidArgument, "The connection string is not valid: " + why);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return platform::EqualsIgnoringAsciiCase(a, b); });
}

// The position of the first `marker` at or after `from`, case-insensitively.
std::size_t FindNoCase(std::string_view text, std::string_view marker, std::size_t from = 0) {
    if (from > text.size()) {
        return std::string_view::npos;
    }
    const auto it = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), marker.begin(), marker.end(),
        [](char a, char b) { return platform::EqualsIgnoringAsciiCase(a, b); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool IsSqlServerProvider(std::string_view provider) {
    while (!provider.empty() && provider.back() == ' ') {
        provider.remove_suffix(1);
    }
    const auto same = [&](std::string_view name) {
        return provider.size() == name.size() && StartsWithNoCase(provider, name);
    };
    // Versioned names such as SQLNCLI11 and MSOLEDBSQL19 are the same kind of provider.
    return same("SQLOLEDB") || same("SQLOLEDB.1") || StartsWithNoCase(provider, "SQLNCLI") ||
           StartsWithNoCase(provider, "MSOLEDBSQL");
}

}  // namespace

OleDbProperties ParseOleDbProperties(std::string_view text) {
    constexpr std::string_view kProvider = "Provider=";
    constexpr std::string_view kDataSource = "Data Source=";
    constexpr std::string_view kCatalog = ";Initial Catalog=";
    constexpr std::string_view kUser = ";User Id=";
    constexpr std::string_view kPassword = ";Password=";

    if (!StartsWithNoCase(text, kProvider)) {
        Invalid("it does not begin with Provider=.");
    }
    const std::size_t providerEnd = text.find(';');
    if (providerEnd == std::string_view::npos) {
        Invalid("it has nothing after the provider.");
    }
    if (!IsSqlServerProvider(text.substr(kProvider.size(), providerEnd - kProvider.size()))) {
        Invalid("the provider is not SQLOLEDB.");
    }
    const std::size_t sourceStart = providerEnd + 1;
    if (!StartsWithNoCase(text.substr(sourceStart), kDataSource)) {
        Invalid("Data Source= does not follow the provider.");
    }
    const std::size_t sourceValue = sourceStart + kDataSource.size();

    // Left to right, each value ends at the first marker of a key that may follow it.
    const std::size_t user = FindNoCase(text, kUser, sourceValue);
    if (user == std::string_view::npos) {
        Invalid("it has no User Id.");
    }
    std::size_t catalog = FindNoCase(text, kCatalog, sourceValue);
    if (catalog != std::string_view::npos && catalog > user) {
        catalog = std::string_view::npos;  // it is inside the user id or the password
    }
    const std::size_t password = FindNoCase(text, kPassword, user + kUser.size());
    if (password == std::string_view::npos) {
        Invalid("it has no Password.");
    }

    OleDbProperties target;
    const std::size_t sourceEnd = catalog != std::string_view::npos ? catalog : user;
    target.dataSource = std::string(text.substr(sourceValue, sourceEnd - sourceValue));
    if (catalog != std::string_view::npos) {
        const std::size_t databaseStart = catalog + kCatalog.size();
        target.database = std::string(text.substr(databaseStart, user - databaseStart));
    }
    const std::size_t userStart = user + kUser.size();
    target.userId = std::string(text.substr(userStart, password - userStart));
    target.password = SecretText(std::string(text.substr(password + kPassword.size())));
    if (target.dataSource.empty()) {
        Invalid("the Data Source is empty.");
    }
    return target;
}

platform::sqlserver::ConnectionRequest ToConnectionRequest(const OleDbProperties& properties,
                                                           std::string driver,
                                                           const std::string& dataSource) {
    platform::sqlserver::ConnectionRequest request;
    request.target = dataSource.empty()
                         ? platform::sqlserver::ServerTarget::Parse(properties.dataSource)
                         : platform::sqlserver::ServerTarget::DataSource(dataSource);
    request.driver = std::move(driver);
    request.database = properties.database;
    request.user = properties.userId;
    request.password = &properties.password;
    return request;
}

}  // namespace platform::ado
