#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sqlserver {

//! One statement as a SqlServerConnection sends it.
struct SentStatement {
    //! The server it goes to, as messages name it (ServerTarget::Shown); empty for a connection
    //! made from a raw ODBC string.
    std::string server;
    //! The text as sent; a switch of database reads "USE [name]". A password is in no
    //! statement: the login is made by the connection string, which is never logged.
    std::string_view sql;
    //! The values of its `?` markers, in order; nullopt stands for NULL.
    const std::vector<std::optional<std::string>>& parameters;
    //! When it was sent.
    std::chrono::system_clock::time_point sent;
};

//! Told of every statement of every SqlServerConnection of the process just before it is sent,
//! on the thread that sends it (several at once under a parallel deploy). For a program's
//! --verbose; it must not throw.
using StatementLog = std::function<void(const SentStatement& statement)>;

//! Sets the process's statement log; an empty one (the default) logs nothing. Set it before the
//! first connection is made: it is read without a lock.
void SetStatementLog(StatementLog log);

//! True when a log is set, so that a sender need not build what nobody reads.
bool StatementLogSet();
//! Tells the log, if one is set, of `statement`.
void TellStatementLog(const SentStatement& statement);

//! The log's text of `statement`, one or more lines each ended by "\n": "HH:MM:SS.mmm SERVER:
//! SQL" in UTC, with each further line of the statement indented by four spaces (CR LF read as a
//! line break), and a last line "    -- parameters: 'a', NULL" when it has any.
std::string LogText(const SentStatement& statement);

}  // namespace platform::sqlserver
