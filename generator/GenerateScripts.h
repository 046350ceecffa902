#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/GenerationOptions.h"
#include "generator/catalogue/SharedText.h"

namespace varnel {

class Database;
class IProcedures;
class ProcedureSaver;
class ResultsTable;
class SQLServer;
class Table;
class WindowServices;
struct TableSaves;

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
    //! As Create above, for a run with `options`; left empty, `builders` are the standard ones
    //! with the options' prefix.
    static std::shared_ptr<GenerateScripts> Create(CatalogueFactory catalogue,
                                                   WindowServices& services,
                                                   GenerationOptions options,
                                                   BuilderFactory builders = {});

    //! A new SelectProcedure, DeleteProcedure, UpdateProcedure or InsertProcedure for step 0 to 3,
    //! whose names begin with `prefix`.
    static std::unique_ptr<IProcedures> StandardBuilder(std::size_t step,
                                                        const std::string& prefix = "zk_");
    //! As above, with the options' prefix and what they ask of the builders (concurrency by
    //! rowversion, the inserted row).
    static std::unique_ptr<IProcedures> StandardBuilder(std::size_t step,
                                                        const GenerationOptions& options);

    //! One procedure that the run scripted, for a script file that needs it piece by piece.
    struct ScriptedProcedure {
        //! The table's schema, "dbo" or "" for the default one.
        std::string owner;
        //! The procedure name without brackets.
        std::string name;
        //! The text as sent, beginning "CREATE PROCEDURE ": the same text that the catalogue
        //! keeps for a saved procedure, so that the run holds each text once.
        SharedText text;
    };

    //! What follows each procedure's text in a row's Script.
    static constexpr std::string_view kProcedureEnd = "\r\nGO\r\n\r\n";

    //! The results table: the same object for the whole life of the run.
    const std::shared_ptr<ResultsTable>& Results() const noexcept { return results_; }

    //! Runs over `database` on `server`. True when every table was visited; false when the run was
    //! stopped or ended by an error, whose message box ("Error # N - description", caption
    //! "Varnel") has then been shown already. Never throws a catalogue or table error. A role
    //! (GenerationOptions::CheckRole) or a database name that holds a control character, a role
    //! that the database has no role or user of (Database::HasPrincipal;
    //! platform::errors::UnknownRole), and a table pattern that matches no user table end the
    //! run before its first table. A connection that is lost (platform::errors::kConnectionLost)
    //! ends it where it stands, also in a save, an existence test or a grant: the rows committed
    //! before stay. A table whose owner, name or column names hold one, or a
    //! column default with a line that sqlcmd would take for a command (platform::
    //! BeginsScriptCommand), gets no procedures: each one it would have had is "Failed", and
    //! Error says why, naming the table; the run goes on with the next table.
    bool Execute(const std::string& server, const std::string& database);

    //! Sets the stop flag, which Execute reads after each user table. It stays set.
    void StopGeneration() noexcept { stop_ = true; }

    //! The complete Script text of committed row `row`, never cut to the field's maximum: its
    //! procedures' texts, each followed by kProcedureEnd. Made on each call.
    std::string Script(std::size_t row) const;

    //! The procedures of each committed row, in the order of its Script; one entry a row.
    const std::vector<std::vector<ScriptedProcedure>>& Procedures() const noexcept {
        return procedures_;
    }

    //! Lets go of the texts of the first `rows` committed rows' procedures, for a caller that
    //! has written them out and needs them no more, so that a large run need not hold its whole
    //! script: the entries keep owner and name with an empty text, and Script gives those rows
    //! without them. May be called during the run, from an observer of the results table.
    void ReleaseTexts(std::size_t rows) noexcept;

    //! The database's name as the catalogue stores it, once Execute has found it ("" before).
    const std::string& DatabaseName() const noexcept { return databaseName_; }

    //! Whether the database's server takes "CREATE OR ALTER PROCEDURE", once Execute has found
    //! the database (true before).
    bool HasCreateOrAlter() const noexcept { return hasCreateOrAlter_; }

    //! The options the run was made with.
    const GenerationOptions& Options() const noexcept { return options_; }

    //! For each committed row, the names of the procedures whose save failed, and
    //! "GRANT EXECUTE ON <procedure> TO <role>" for each grant that failed, in the order of
    //! their descriptions in the row's Error field. Complete when the row is committed.
    const std::vector<std::vector<std::string>>& FailedSaves() const noexcept {
        return failedSaves_;
    }

    //! The number of user tables of the database, known once Execute has found it (0 before),
    //! so that progress can be shown against the total.
    std::size_t UserTableCount() const noexcept { return userTableCount_; }

    //! True once Execute's Connect has returned: a run that ended before it never reached the
    //! server (it could not be reached, or refused the login).
    bool Connected() const noexcept { return connected_; }
    //! The number of the error that ended Execute through its error path; nullopt when none did.
    std::optional<std::int32_t> EndingError() const noexcept { return endingError_; }

private:
    GenerateScripts(CatalogueFactory catalogue, WindowServices& services, GenerationOptions options,
                    BuilderFactory builders);

    //! A table scripted and decided, whose saves may still be under way on a save connection.
    struct PendingRow;

    void ScriptProcedure(IProcedures& builder);
    //! Appends the builder's procedure text (which has passed OkToScript) to the row's script and
    //! returns it, reading ProcedureName, Parameters and SQLStatement in that order.
    SharedText WriteProcedure(IProcedures& builder);
    //! The rest of Execute when the saves go out over `savers`: the tables are scripted here in
    //! their order, their saves handed out, and each row committed once it and every row before
    //! it are done. Returns as Execute does; throws what ends the run.
    bool SaveOverConnections(const std::vector<std::shared_ptr<Table>>& tables,
                             std::vector<std::unique_ptr<ProcedureSaver>> savers);
    //! Scripts the current table and decides each save, as ScriptProcedure does, without sending.
    PendingRow PrepareRow();
    //! Writes and commits the row of a table whose saves are done, field by field as the
    //! one-connection run writes it.
    void CommitRow(PendingRow& row);
    std::string SaveProcedure(const std::string& name, const SharedText& text);
    bool ProcedureExists(const std::string& name);
    //! Whether the existing procedure `name` stores `text` (StoredProcedure::StoresText); false
    //! when it cannot be read.
    bool StoresText(const std::string& name, const std::string& text);
    //! Grants EXECUTE on the saved procedure `name` to each of the options' roles; each refusal
    //! is added to Error and named in the row's failures. The save's outcome stands.
    void GrantProcedure(const std::string& name);
    //! Appends "\r\n\r\n" and `description` to the Error field of the row being built.
    void AddError(const std::string& description);
    //! Commits the row being built with its failures and scripted procedures, on one connection
    //! or many alike.
    void CommitRow();
    //! The owner to pass to StoredProcedures::Item: "" for the default schema.
    std::string LookupOwner() const;
    //! Throws platform::Error (kUserError) naming the database and the table patterns
    //! `unmatched`, unless there are none.
    void CheckPatterns(const std::vector<std::string>& unmatched) const;
    bool Fail(std::int32_t number, const std::string& description);

    CatalogueFactory catalogue_;
    WindowServices& services_;
    GenerationOptions options_;
    BuilderFactory builders_;
    std::shared_ptr<ResultsTable> results_;
    std::vector<std::vector<std::string>> failedSaves_;
    std::vector<std::vector<ScriptedProcedure>> procedures_;
    //! How many rows of procedures_ have let go of their texts.
    std::size_t releasedRows_ = 0;
    std::vector<ScriptedProcedure> rowProcedures_;
    std::vector<std::string> rowFailures_;
    std::size_t userTableCount_ = 0;
    std::string databaseName_;
    bool hasCreateOrAlter_ = true;
    std::string rowScript_;
    bool stop_ = false;
    bool connected_ = false;
    std::optional<std::int32_t> endingError_;
    std::shared_ptr<Database> database_;
    std::shared_ptr<Table> table_;
    //! The current table's owner, read once when its row is begun.
    std::string owner_;
};

}  // namespace varnel
