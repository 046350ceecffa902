#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

class Database;
class IProcedures;
class ResultsTable;
class SQLServer;
class Table;
class WindowServices;

//! One generation run over one database: for every user table it writes, saves and records the
//! select, delete, update and insert procedures. Always held by std::shared_ptr (use Create),
//! because Execute keeps its own object alive while its creator may let go of it.
class GenerateScripts : public std::enable_shared_from_this<GenerateScripts> {
public:
    //! Makes the catalogue server object that Execute connects with.
    using CatalogueFactory = std::function<std::shared_ptr<SQLServer>()>;

    //! Makes a new builder for step 0 to 3 of a table: select, delete, update, insert.
    using BuilderFactory = std::function<std::unique_ptr<IProcedures>(std::size_t step)>;
    //! The number of builders that a table passes through.
    static constexpr std::size_t kBuilderCount = 4;

    //! A new run with an empty, open results table and the stop flag clear. `services` must
    //! outlive the run. `builders` is for tests that watch how a builder is driven; left empty,
    //! the run uses StandardBuilder.
    static std::shared_ptr<GenerateScripts> Create(CatalogueFactory catalogue,
                                                   WindowServices& services,
                                                   BuilderFactory builders = {});

    //! A new SelectProcedure, DeleteProcedure, UpdateProcedure or InsertProcedure for step 0 to 3.
    static std::unique_ptr<IProcedures> StandardBuilder(std::size_t step);

    //! The results table: the same object for the whole life of the run.
    const std::shared_ptr<ResultsTable>& Results() const noexcept { return results_; }

    //! Runs over `database` on `server`. True when every table was visited; false when the run was
    //! stopped or ended by an error, whose message box ("Error # N - description", caption
    //! "Varnel") has then been shown already. Never throws a catalogue or table error.
    bool Execute(const std::string& server, const std::string& database);

    //! Sets the stop flag, which Execute reads after each user table. It stays set.
    void StopGeneration() noexcept { stop_ = true; }

    //! The complete Script text of each committed row, never cut to the field's maximum.
    const std::vector<std::string>& Scripts() const noexcept { return scripts_; }

    //! For each committed row, the names of the procedures whose save failed, in the order of
    //! their descriptions in the row's Error field. Complete when the row is committed.
    const std::vector<std::vector<std::string>>& FailedSaves() const noexcept {
        return failedSaves_;
    }

    //! The number of user tables of the database, known once Execute has found it (0 before),
    //! so that progress can be shown against the total.
    std::size_t UserTableCount() const noexcept { return userTableCount_; }

private:
    GenerateScripts(CatalogueFactory catalogue, WindowServices& services, BuilderFactory builders);

    void ScriptProcedure(IProcedures& builder);
    std::string SaveProcedure(const std::string& name, const std::string& text);
    bool ProcedureExists(const std::string& name);
    //! The owner to pass to StoredProcedures::Item: "" for the default schema.
    std::string LookupOwner() const;
    bool Fail(std::int32_t number, const std::string& description);

    CatalogueFactory catalogue_;
    WindowServices& services_;
    BuilderFactory builders_;
    std::shared_ptr<ResultsTable> results_;
    std::vector<std::string> scripts_;
    std::vector<std::vector<std::string>> failedSaves_;
    std::vector<std::string> rowFailures_;
    std::size_t userTableCount_ = 0;
    std::string rowScript_;
    bool stop_ = false;
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
    //! The current table's owner, read once when its row is begun.
    std::string owner_;
};

}  // namespace varnel
