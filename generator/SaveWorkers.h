#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "generator/catalogue/SharedText.h"

namespace varnel {

class ProcedureSaver;

//! The saves of one table, in the order the run made them, handed whole to one save connection.
struct TableSaves {
    //! One procedure to create or alter, and the roles to grant it to once saved.
    struct Save {
        //! The schema ("" for the default one) and name to save under, as the catalogue stores
        //! them.
        std::string owner;
        std::string name;
        SharedText text;
        bool alter = false;
        std::vector<std::string> grants;
        //! Filled in by the connection: the server's description when the save failed (no grant
        //! is then tried), and one entry per grant that failed, role and description.
        bool failed = false;
        std::string error;
        std::vector<std::pair<std::string, std::string>> failedGrants;
    };
    std::vector<Save> saves;
    //! A lost connection (platform::errors::IsConnectionLost): the table's later saves were not
    //! sent, and the run ends at this table.
    std::exception_ptr lost;
};

//! Save connections, each on a thread of its own, that take tables in the order they are handed
//! out. Only the TableSaves handed to them are shared with the caller, and each one only until
//! Wait says it is done. Destroying the workers drops the tables not begun and waits for those in
//! hand.
class SaveWorkers {
public:
    //! One thread per saver; `savers` must not be empty.
    explicit SaveWorkers(std::vector<std::unique_ptr<ProcedureSaver>> savers);
    ~SaveWorkers();
    SaveWorkers(const SaveWorkers&) = delete;
    SaveWorkers& operator=(const SaveWorkers&) = delete;

    //! The number of save connections.
    std::size_t Count() const noexcept { return threads_.size(); }
    //! Hands `table` to the next connection that is free.
    void Submit(std::shared_ptr<TableSaves> table);
    //! Waits until `table`, handed out by Submit, is done; never throws for its failures, which
    //! it records.
    void Wait(const std::shared_ptr<TableSaves>& table);
    //! True when `table` is done.
    bool Done(const std::shared_ptr<TableSaves>& table);

private:
    void Work(ProcedureSaver& saver);
    static void Save(ProcedureSaver& saver, TableSaves& table);

    std::vector<std::unique_ptr<ProcedureSaver>> savers_;
    std::mutex mutex_;
    std::condition_variable handedOut_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<TableSaves>> queue_;
    //! The tables done, until Wait or Done has seen them.
    std::vector<const TableSaves*> done_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace varnel
