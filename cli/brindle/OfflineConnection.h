#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"

namespace brindle::cli {

//! The connection of brindle-cli's offline dry run: an empty SQL Server that nobody needs to
//! reach. Every statement sent to it is printed instead, its `?` markers replaced by the
//! parameters as quoted literals; every query finds no row, so the run sends exactly what it
//! would send to a server that has none of the file's objects. Opening prints a comment that
//! names the catalogue the following statements would run in.
class OfflineConnection : public platform::ado::Connection {
public:
    explicit OfflineConnection(std::ostream& out) : out_(out) {}

    //! Prints "-- connect to the server" or "-- connect to database NAME" (the Initial Catalog
    //! of `properties`, as it is); the password is never printed.
    void Open(const platform::ado::OleDbProperties& properties) override;
    //! Prints the statement; returns a result without rows.
    std::unique_ptr<platform::ado::Recordset> Execute(
        const std::string& commandText, const std::vector<std::string>& parameters) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }

    //! `commandText` with each `?` replaced by the next parameter as a quoted SQL literal.
    static std::string Substituted(const std::string& commandText,
                                   const std::vector<std::string>& parameters);

private:
    std::ostream& out_;
    bool open_ = false;
};

}  // namespace brindle::cli
