#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sqlserver {

//! Which server a connection reaches, read from the server text as users type it into either
//! tool. It knows nothing of drivers; ConnectionString turns it into each driver's keywords.
struct ServerTarget {
    //! SQL Server's own port, used when the text names neither a port nor an instance.
    static constexpr std::uint16_t kDefaultPort = 1433;

    //! The host: a name or an address. "(local)", "." and "localhost" all become "localhost".
    //! Empty for a data source.
    std::string host;
    //! The named instance of "host\instance"; empty for the default instance.
    std::string instance;
    //! The port of "host,port"; empty when the text gives none.
    std::optional<std::uint16_t> port;
    //! The ODBC data source named by the text, whose own settings are then used; empty otherwise.
    std::string dataSource;

    //! Reads `text`: "host", "host\instance", "host,port", "host\instance,port", "tcp:host,port",
    //! "(local)", "." or "localhost", with spaces around the text and around its parts ignored.
    //! Throws platform::Error (errors::kBadConnectionText) with a message that names the text for
    //! an empty text, an empty host or instance, a port that is not a number from 1 to 65535, or
    //! two ports, or a character that no host or instance name holds (braces, semicolons, equals
    //! signs, control characters), since a driver could read those as keywords of their own.
    static ServerTarget Parse(std::string_view text);
    //! The ODBC data source `name`. Throws as Parse does for a name that no data source can have.
    static ServerTarget DataSource(std::string_view name);

    //! True when `text`, as typed for a server, names the data source `dataSource`: the same
    //! name regardless of ASCII letter case, as the driver manager reads odbc.ini.
    static bool NamesDataSource(std::string_view text, std::string_view dataSource);

    //! True when the target is a data source.
    bool IsDataSource() const noexcept { return !dataSource.empty(); }
    //! The port that a connection by TCP uses: the given one, else kDefaultPort when no instance
    //! is named (an instance's port is told by the server's browser service, so none then).
    std::optional<std::uint16_t> TcpPort() const;
    //! How messages name the target: "db1, port 1433", "db1\SALES", "db1\SALES, port 14330",
    //! "data source Warehouse".
    std::string Shown() const;
};

}  // namespace platform::sqlserver
