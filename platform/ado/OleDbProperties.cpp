/*
 * Turns one set of typed connection values into two independent results: a text for display and a
 * request for the driver. The request takes its values from the struct and never from the text.
 */
#include "platform/ado/OleDbProperties.h"

#include <string>
#include <utility>

namespace platform::ado {

std::string OleDbProperties::Shown() const {
    std::string text = "Provider=SQLOLEDB;Data Source=" + dataSource;
    if (!database.empty()) {
        text += ";Initial Catalog=" + database;
    }
    text += ";User Id=" + userId;
    return text;
}

platform::sqlserver::ConnectionRequest ToConnectionRequest(const OleDbProperties& properties,
                                                           std::string driver,
                                                           const std::string& dataSource) {
    platform::sqlserver::ConnectionRequest request;
    // A non-empty dataSource wins outright: properties.dataSource is then not parsed, so it cannot
    // cause a throw here.
    request.target = dataSource.empty()
                         ? platform::sqlserver::ServerTarget::Parse(properties.dataSource)
                         : platform::sqlserver::ServerTarget::DataSource(dataSource);
    request.driver = std::move(driver);
    request.database = properties.database;
    request.user = properties.userId;
    request.password = properties.password;
    return request;
}

}  // namespace platform::ado
