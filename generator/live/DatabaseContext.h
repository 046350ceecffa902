#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::live {

class Session;

//! What the objects of one live database share: the connection, the database's name and case
//! rule, and the procedure definitions once they have been read. Every statement for the
//! database goes through here, so it runs in that database even when the connection has been
//! switched to another one since.
class DatabaseContext {
public:
    //! `database` is the name as stored; `useName` the name the session was switched to it with,
    //! so that switching back never differs from the switch already made.
    DatabaseContext(std::shared_ptr<Session> session, std::string database, std::string useName,
                    bool caseSensitive);

    //! The database's name as stored.
    const std::string& Database() const noexcept { return database_; }
    //! The name the session is switched to the database with.
    const std::string& UseName() const noexcept { return useName_; }
    //! True when the database's collation compares names with letter case counting.
    bool CaseSensitive() const noexcept { return caseSensitive_; }
    //! Runs `sql` as a batch of its own in this database. Throws platform::Error from the server.
    void Execute(const std::string& sql);
    //! Runs the query `sql` in this database and returns its rows.
    std::vector<std::vector<std::optional<std::string>>> Query(const std::string& sql);
    //! The stored definition of procedure `owner`.`name`, or nullopt when the server shows none.
    //! The first call reads every procedure's definition with one query.
    std::optional<std::string> Definition(const std::string& owner, const std::string& name);

private:
    std::shared_ptr<Session> session_;
    std::string database_;
    std::string useName_;
    bool caseSensitive_;
    std::optional<std::map<std::pair<std::string, std::string>, std::string>> definitions_;
};

}  // namespace varnel::live
