#pragma once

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

    //! A new run with an empty, open results table and the stop flag clear. `services` must
    //! outlive the run.
    static std::shared_ptr<GenerateScripts> Create(CatalogueFactory catalogue,
                                                   WindowServices& services);

    //! The results table: the same object for the whole life of the run.
    const std::shared_ptr<ResultsTable>& Results() const noexcept { return results_; }

    //! Runs over `database` on `server`. True when every table was visited; false when the run was
    //! stopped or ended by an error, whose message box has then been shown already.
    bool Execute(const std::string& server, const std::string& database);

    //! Sets the stop flag, which Execute reads after each user table. It stays set.
    void StopGeneration() noexcept { stop_ = true; }

    //! The complete Script text of each committed row, never cut to the field's maximum.
    const std::vector<std::string>& Scripts() const noexcept { return scripts_; }

  private:
    GenerateScripts(CatalogueFactory catalogue, WindowServices& services);

    void ScriptProcedure(IProcedures& builder);
    std::string SaveProcedure(const std::string& name, const std::string& text);
    bool ProcedureExists(const std::string& name);

    CatalogueFactory catalogue_;
    WindowServices& services_;
    std::shared_ptr<ResultsTable> results_;
    std::vector<std::string> scripts_;
    std::string rowScript_;
    bool stop_ = false;
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
};

}  // namespace varnel
