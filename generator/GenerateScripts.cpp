#include "generator/GenerateScripts.h"

#include "generator/ResultsTable.h"
#include "generator/SaveWorkers.h"
#include "generator/TableChoice.h"
#include "generator/WindowServices.h"
#include "generator/builders/DeleteProcedure.h"
#include "generator/builders/IProcedures.h"
#include "generator/builders/InsertProcedure.h"
#include "generator/builders/QualifiedName.h"
#include "generator/builders/SelectProcedure.h"
#include "generator/builders/UpdateProcedure.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/Database.h"
#include "generator/catalogue/Databases.h"
#include "generator/catalogue/ProcedureSaver.h"
#include "generator/catalogue/SQLServer.h"
#include "generator/catalogue/StoredProcedure.h"
#include "generator/catalogue/StoredProcedures.h"
#include "generator/catalogue/Table.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"
#include "platform/SqlText.h"

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace varnel {

namespace {

template <typename Pointer>
Pointer Required(Pointer object) {
    if (!object) {
        throw platform::Error(platform::errors::kObjectNotSet, platform::errors::kObjectNotSetText);
    }
    return object;
}

// The number (from 2) of the first line of `text` after its first that sqlcmd could take for a
// command of its own, or 0; the first line follows other text on its line of the script.
std::size_t CommandLine(std::string_view text) {
    return platform::FirstLineWhere(text, 2, platform::BeginsScriptCommand);
}

// Why the table that the run is on cannot be written into a script that sqlcmd runs as written,
// or nothing. A name that holds a control character could end its line, and a default's line
// that begins a sqlcmd command would be read as one; sqlcmd would then run what follows as a
// batch or command of its own, whatever brackets or quotes are around it. The server allows such
// names only in brackets and no real schema needs them, so the table is refused, not written.
std::optional<std::string> ScriptFault(const Table& table, const std::string& owner,
                                       const std::string& name) {
    const std::string shown =
        "The table '" + platform::ShownName(IsDefaultOwner(owner) ? name : owner + "." + name) +
        "' gets no procedures: ";
    if (const auto fault = platform::ControlCharacterFault(owner)) {
        return shown + "its owner " + *fault;
    }
    if (const auto fault = platform::ControlCharacterFault(name)) {
        return shown + "its name " + *fault;
    }
    for (const auto& column : table.Columns()) {
        if (!column) {
            continue;  // the builders report a missing column
        }
        const std::string columnName = column->Name();
        if (const auto fault = platform::ControlCharacterFault(columnName)) {
            return shown + "its column '" + platform::ShownName(columnName) + "' " + *fault;
        }
        const auto dri = column->DRIDefault();
        if (!dri) {
            continue;
        }
        if (const std::size_t line = CommandLine(dri->Text()); line != 0) {
            return shown + "line " + std::to_string(line) + " of the default of its column '" +
                   columnName + "' would be read by sqlcmd as a command of its own";
        }
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<GenerateScripts> GenerateScripts::Create(CatalogueFactory catalogue,
                                                         WindowServices& services,
                                                         BuilderFactory builders) {
    return Create(std::move(catalogue), services, GenerationOptions{}, std::move(builders));
}

std::shared_ptr<GenerateScripts> GenerateScripts::Create(CatalogueFactory catalogue,
                                                         WindowServices& services,
                                                         GenerationOptions options,
                                                         BuilderFactory builders) {
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<GenerateScripts>(new GenerateScripts(
        std::move(catalogue), services, std::move(options), std::move(builders)));
}

std::unique_ptr<IProcedures> GenerateScripts::StandardBuilder(std::size_t step,
                                                              const std::string& prefix) {
    switch (step) {
        case 0:
            return std::make_unique<SelectProcedure>(prefix);
        case 1:
            return std::make_unique<DeleteProcedure>(prefix);
        case 2:
            return std::make_unique<UpdateProcedure>(prefix);
        case 3:
            return std::make_unique<InsertProcedure>(prefix);
        default:
            return nullptr;
    }
}

std::unique_ptr<IProcedures> GenerateScripts::StandardBuilder(std::size_t step,
                                                              const GenerationOptions& options) {
    switch (step) {
        case 1:
            return std::make_unique<DeleteProcedure>(options.prefix, options.rowVersionConcurrency);
        case 2:
            return std::make_unique<UpdateProcedure>(options.prefix, options.rowVersionConcurrency);
        case 3:
            return std::make_unique<InsertProcedure>(options.prefix, options.insertReturnsRow);
        default:
            return StandardBuilder(step, options.prefix);
    }
}

GenerateScripts::GenerateScripts(CatalogueFactory catalogue, WindowServices& services,
                                 GenerationOptions options, BuilderFactory builders)
    : catalogue_(std::move(catalogue)),
      services_(services),
      options_(std::move(options)),
      results_(options_.check ? std::make_shared<ResultsTable>(ResultsTable::kCheckOutcomeLength)
                              : std::make_shared<ResultsTable>()) {
    if (builders) {
        builders_ = std::move(builders);
    } else {
        builders_ = [options = options_](std::size_t step) {
            return StandardBuilder(step, options);
        };
    }
}

bool GenerateScripts::Execute(const std::string& server, const std::string& database) {
    // The window may let go of the run while it handles events below; the run must outlive that.
    const auto self = shared_from_this();
    try {
        // Each role stands in the script's GRANT batches; one that could end its line is refused
        // before anything is read.
        for (const std::string& role : options_.grants) {
            GenerationOptions::CheckRole(role);
        }
        auto sqlServer = catalogue_ ? catalogue_() : nullptr;
        if (!sqlServer) {
            throw platform::Error(platform::errors::kCannotCreateObject,
                                  "ActiveX component can't create object");
        }
        // However the run ends, the catalogue lets go of what it held for it.
        struct EndOfRun {
            SQLServer& server;
            ~EndOfRun() { server.EndRun(); }
        } endOfRun{*sqlServer};
        // While the catalogue waits for another run's lock, the window stays live and Stop
        // ends the wait.
        sqlServer->SetKeepWaiting([this] {
            services_.DoEvents();
            return !stop_;
        });
        services_.ShowBusyCursor();
        sqlServer->SetLoginSecure(true);
        sqlServer->Connect(server);
        connected_ = true;
        services_.RestoreCursor();

        database_ = Required(sqlServer->Databases().Item(database));
        databaseName_ = database_->Name();
        // The script's header names the database; as for any name, a control character in it
        // could end the header's line.
        if (const auto fault = platform::ControlCharacterFault(databaseName_)) {
            throw platform::Error(
                platform::errors::kUserError,
                "The database '" + platform::ShownName(databaseName_) + "' " + *fault);
        }
        hasCreateOrAlter_ = database_->HasCreateOrAlter();
        // A grant to a role that the database lacks would fail after every save; the run ends
        // before the first one instead.
        for (const std::string& role : options_.grants) {
            if (!database_->HasPrincipal(role)) {
                throw platform::errors::UnknownRole(role, databaseName_);
            }
        }
        const TableChoice choice(options_.tables, options_.excludes);
        // A pattern that chooses nothing is a mistake of the command, not an empty run.
        if (!options_.tables.empty()) {
            CheckPatterns(choice.PatternsMatchingNone(database_->Tables()));
        }
        // The user tables are sorted out first, each table asked once, so that progress can
        // be shown against their number.
        std::vector<std::shared_ptr<Table>> userTables;
        for (const auto& table : database_->Tables()) {
            // A missing table object ends the run where it stands, as before any count. The
            // choice of tables reads only what the catalogue holds already, so that a run over
            // a few tables of a large database costs no read per table left out.
            if (!table || (!table->SystemObject() &&
                           (choice.ChoosesEveryTable() || choice.Chooses(*table)))) {
                userTables.push_back(table);
            }
        }
        userTableCount_ = userTables.size();
        procedures_.reserve(userTableCount_);
        failedSaves_.reserve(userTableCount_);
        results_->Reserve(userTableCount_);
        if (options_.saveConnections > 1 && !options_.dryRun && !options_.check) {
            // Opened once the catalogue is read; this connection keeps the lock meanwhile.
            auto savers = database_->OpenSavers(options_.saveConnections);
            if (!savers.empty()) {
                return SaveOverConnections(userTables, std::move(savers));
            }
        }
        for (const auto& table : userTables) {
            table_ = Required(table);
            results_->AddNew();
            rowScript_.clear();
            rowFailures_.clear();
            rowProcedures_.clear();
            // The list moves to the run's procedures at the commit; made at its size once.
            rowProcedures_.reserve(kBuilderCount);
            owner_ = table_->Owner();
            const auto name = table_->Name();
            results_->SetField("TableName", IsDefaultOwner(owner_) ? name : owner_ + "." + name);
            const std::optional<std::string> fault = ScriptFault(*table_, owner_, name);
            for (std::size_t step = 0; step < kBuilderCount; ++step) {
                // Each builder lives for its own procedure only.
                const auto builder = Required(builders_(step));
                if (!fault) {
                    ScriptProcedure(*builder);
                    continue;
                }
                // Each procedure the table would have had fails, unwritten and unsaved.
                builder->Table(table_);
                if (builder->OkToScript()) {
                    results_->SetField(builder->ProcedureType(), "Failed");
                }
            }
            if (fault) {
                AddError(*fault);
            }
            CommitRow();
            services_.DoEvents();
            if (stop_) {
                return false;
            }
        }
        return true;
    } catch (const platform::Error& error) {
        if (error.Number() == platform::errors::kWaitStopped && stop_) {
            // Stopped before the first table, as Stop between tables: no message.
            return false;
        }
        return Fail(error.Number(), error.Description());
    } catch (const std::exception& error) {
        return Fail(platform::errors::kUnspecifiedFailure, error.what());
    }
}

struct GenerateScripts::PendingRow {
    //! One procedure of the row, in the order of its Script.
    struct Procedure {
        std::string type;
        //! The outcome decided here; "Failed" also where the save connection says so.
        std::string outcome;
        //! The position of its save in `saves`; none for a procedure kept or failed unsent.
        std::optional<std::size_t> save;
        //! Why it failed before anything was sent, or "".
        std::string error;
        ScriptedProcedure scripted;
        //! The length of the row's script up to and with this procedure.
        std::size_t scriptEnd = 0;
    };
    std::string tableName;
    std::string owner;
    //! Why the table gets no procedures; then `faulted` lists the outcome fields that fail.
    std::optional<std::string> fault;
    std::vector<std::string> faulted;
    std::vector<Procedure> procedures;
    std::string script;
    //! Null when nothing is sent for the table.
    std::shared_ptr<TableSaves> saves;
};

bool GenerateScripts::SaveOverConnections(const std::vector<std::shared_ptr<Table>>& tables,
                                          std::vector<std::unique_ptr<ProcedureSaver>> savers) {
    // Declared before the workers, so that the workers are gone before the rows they share.
    std::deque<PendingRow> inFlight;
    SaveWorkers workers(std::move(savers));
    // Enough tables in flight to keep every connection busy while the oldest is committed, and
    // no more, so that the memory a run holds does not grow with the database.
    const std::size_t window = 4 * workers.Count();
    const auto commitOldest = [&] {
        PendingRow& row = inFlight.front();
        if (row.saves) {
            workers.Wait(row.saves);
            if (row.saves->lost) {
                // The run ends at this table, naming it; the rows before it stay committed.
                try {
                    std::rethrow_exception(row.saves->lost);
                } catch (const platform::Error& error) {
                    throw platform::Error(error.Number(), "While saving the procedures of table '" +
                                                              platform::ShownName(row.tableName) +
                                                              "': " + error.Description());
                }
            }
        }
        CommitRow(row);
        inFlight.pop_front();
        services_.DoEvents();
    };
    const auto finishInHand = [&] {
        // Stopped: no table is handed out any more; those in hand are finished and recorded.
        while (!inFlight.empty()) {
            commitOldest();
        }
        return false;
    };
    for (const auto& table : tables) {
        table_ = Required(table);
        inFlight.push_back(PrepareRow());
        if (inFlight.back().saves) {
            workers.Submit(inFlight.back().saves);
        }
        while (!inFlight.empty() && (inFlight.size() >= window || !inFlight.front().saves ||
                                     workers.Done(inFlight.front().saves))) {
            commitOldest();
            if (stop_) {
                return finishInHand();
            }
        }
    }
    while (!inFlight.empty()) {
        commitOldest();
        if (stop_) {
            return finishInHand();
        }
    }
    return true;
}

GenerateScripts::PendingRow GenerateScripts::PrepareRow() {
    PendingRow row;
    rowScript_.clear();
    owner_ = table_->Owner();
    row.owner = owner_;
    const auto tableName = table_->Name();
    row.tableName = IsDefaultOwner(owner_) ? tableName : owner_ + "." + tableName;
    row.fault = ScriptFault(*table_, owner_, tableName);
    auto saves = std::make_shared<TableSaves>();
    for (std::size_t step = 0; step < kBuilderCount; ++step) {
        const auto builder = Required(builders_(step));
        builder->Table(table_);
        if (!builder->OkToScript()) {
            continue;
        }
        if (row.fault) {
            row.faulted.push_back(builder->ProcedureType());
            continue;
        }
        SharedText text = WriteProcedure(*builder);
        std::string name = builder->ProcedureName();
        PendingRow::Procedure procedure;
        procedure.type = builder->ProcedureType();
        // Checked before the save, as the one-connection run looks the field up.
        ResultsTable::FieldIndex(procedure.type);
        TableSaves::Save save;
        save.text = text;
        try {
            if (ProcedureExists(name)) {
                if (options_.keepChanged && !StoresText(name, *text)) {
                    procedure.outcome = GenerationOptions::kKept;
                } else {
                    const auto stored =
                        Required(database_->StoredProcedures().Item(name, LookupOwner()));
                    save.owner = stored->Owner();
                    save.name = stored->Name();
                    save.alter = true;
                    procedure.outcome = "Alter";
                }
            } else {
                save.owner = LookupOwner();
                save.name = name;
                procedure.outcome = "Create";
            }
        } catch (const std::exception& error) {
            if (platform::errors::IsConnectionLost(error)) {
                throw;
            }
            procedure.outcome = "Failed";
            procedure.error = error.what();
        }
        if (procedure.outcome == "Create" || procedure.outcome == "Alter") {
            save.grants = options_.grants;
            procedure.save = saves->saves.size();
            saves->saves.push_back(std::move(save));
        }
        procedure.scripted = {owner_, std::move(name), std::move(text)};
        rowScript_ += kProcedureEnd;
        procedure.scriptEnd = rowScript_.size();
        row.procedures.push_back(std::move(procedure));
    }
    row.script = rowScript_;
    if (!saves->saves.empty()) {
        row.saves = std::move(saves);
    }
    return row;
}

void GenerateScripts::CommitRow(PendingRow& row) {
    results_->AddNew();
    rowFailures_.clear();
    rowProcedures_.clear();
    rowProcedures_.reserve(kBuilderCount);
    results_->SetField("TableName", row.tableName);
    for (const std::string& type : row.faulted) {
        results_->SetField(type, "Failed");
    }
    if (row.fault) {
        AddError(*row.fault);
    }
    const std::string_view script = row.script;
    for (PendingRow::Procedure& procedure : row.procedures) {
        const std::string& name = procedure.scripted.name;
        const std::string shown = IsDefaultOwner(row.owner) ? name : row.owner + "." + name;
        if (!procedure.error.empty()) {
            AddError(procedure.error);
            rowFailures_.push_back(shown);
        }
        if (procedure.save) {
            const TableSaves::Save& save = row.saves->saves[*procedure.save];
            if (save.failed) {
                procedure.outcome = "Failed";
                AddError(save.error);
                rowFailures_.push_back(shown);
            }
            for (const auto& [role, error] : save.failedGrants) {
                AddError(error);
                rowFailures_.push_back("GRANT EXECUTE ON " + shown + " TO " + role);
            }
        }
        results_->SetField(procedure.type, procedure.outcome);
        rowProcedures_.push_back(std::move(procedure.scripted));
        results_->SetField("Script", script.substr(0, procedure.scriptEnd));
    }
    CommitRow();
}

void GenerateScripts::CommitRow() {
    // Kept before the commit, so that an observer of the commit can read them.
    failedSaves_.push_back(rowFailures_);
    try {
        results_->Update();
    } catch (...) {
        failedSaves_.pop_back();
        throw;
    }
    procedures_.push_back(std::move(rowProcedures_));
}

void GenerateScripts::ScriptProcedure(IProcedures& builder) {
    builder.Table(table_);
    if (!builder.OkToScript()) {
        return;
    }
    SharedText text = WriteProcedure(builder);
    std::string name = builder.ProcedureName();
    const auto type = builder.ProcedureType();
    // Looked up before the save, so that a type naming no field ends the run unsaved.
    results_->Field(type);
    const std::string outcome = SaveProcedure(name, text);
    if (outcome == "Failed") {
        rowFailures_.push_back(IsDefaultOwner(owner_) ? name : owner_ + "." + name);
    } else if (!options_.dryRun && !options_.check && outcome != GenerationOptions::kKept) {
        GrantProcedure(name);
    }
    results_->SetField(type, outcome);
    // Their last use: the run's list takes them over.
    rowProcedures_.push_back({owner_, std::move(name), std::move(text)});
    rowScript_ += kProcedureEnd;
    // The field holds the row's script so far (cut to its maximum, as its earlier value was).
    results_->SetField("Script", rowScript_);
}

SharedText GenerateScripts::WriteProcedure(IProcedures& builder) {
    // The text goes straight into the row's script: one buffer for the whole run, cleared for
    // each table, so that it grows to the largest table's script once. The run's procedures and
    // the save share one copy.
    const std::size_t start = rowScript_.size();
    // The header names the procedure in the table's own schema, so that it is created there.
    rowScript_ += "CREATE PROCEDURE ";
    rowScript_ += QualifiedName(owner_, builder.ProcedureName());
    rowScript_ += "\r\n";
    rowScript_ += builder.Parameters();
    rowScript_ += "\r\nAS\r\n";
    if (options_.setNocount) {
        // First in the body, so that no statement's row count reaches the client.
        rowScript_ += "SET NOCOUNT ON\r\n";
    }
    rowScript_ += builder.SQLStatement();
    return std::make_shared<const std::string>(std::string_view(rowScript_).substr(start));
}

std::string GenerateScripts::SaveProcedure(const std::string& name, const SharedText& text) {
    if (options_.check) {
        // Nothing is sent: the outcome says how the stored procedure compares.
        if (!ProcedureExists(name)) {
            return std::string(GenerationOptions::kMissing);
        }
        return std::string(StoresText(name, *text) ? GenerationOptions::kSame
                                                   : GenerationOptions::kDiffers);
    }
    // A procedure that differs from what the run writes may have been edited by hand.
    const auto kept = [&] { return options_.keepChanged && !StoresText(name, *text); };
    if (options_.dryRun) {
        // What the save would have been, with nothing sent.
        if (!ProcedureExists(name)) {
            return "Create";
        }
        return kept() ? std::string(GenerationOptions::kKept) : "Alter";
    }
    try {
        auto& procedures = database_->StoredProcedures();
        if (ProcedureExists(name)) {
            if (kept()) {
                return std::string(GenerationOptions::kKept);
            }
            Required(procedures.Item(name, LookupOwner()))->AlterShared(text);
            return "Alter";
        }
        const auto procedure = Required(procedures.New());
        procedure->SetName(name);
        if (!IsDefaultOwner(owner_)) {
            procedure->SetOwner(owner_);
        }
        procedure->SetSharedText(text);
        procedures.Add(procedure);
        return "Create";
    } catch (const std::exception& error) {
        // A connection that is gone ends the run: every save after it would fail the same way.
        if (platform::errors::IsConnectionLost(error)) {
            throw;
        }
        // A failure to write Error itself goes up to the run's error path.
        AddError(error.what());
        return "Failed";
    }
}

void GenerateScripts::ReleaseTexts(std::size_t rows) noexcept {
    for (; releasedRows_ < rows && releasedRows_ < procedures_.size(); ++releasedRows_) {
        for (ScriptedProcedure& procedure : procedures_[releasedRows_]) {
            procedure.text = EmptyText();
        }
    }
}

std::string GenerateScripts::Script(std::size_t row) const {
    std::string script;
    for (const ScriptedProcedure& procedure : procedures_.at(row)) {
        script += *procedure.text;
        script += kProcedureEnd;
    }
    return script;
}

void GenerateScripts::GrantProcedure(const std::string& name) {
    if (options_.grants.empty()) {
        return;  // the usual run, which need not make the name it would show
    }
    const std::string shown = IsDefaultOwner(owner_) ? name : owner_ + "." + name;
    for (const std::string& role : options_.grants) {
        try {
            Required(database_->StoredProcedures().Item(name, LookupOwner()))->Grant(role);
        } catch (const std::exception& error) {
            if (platform::errors::IsConnectionLost(error)) {
                throw;
            }
            AddError(error.what());
            rowFailures_.push_back("GRANT EXECUTE ON " + shown + " TO " + role);
        }
    }
}

void GenerateScripts::AddError(const std::string& description) {
    results_->SetField("Error", results_->Field("Error").value_or("") + "\r\n\r\n" + description);
}

bool GenerateScripts::ProcedureExists(const std::string& name) {
    try {
        const auto procedure = database_->StoredProcedures().Find(name, LookupOwner());
        // The catalogue matches by collation; only an exact match, letter case counting, is the
        // procedure this run would replace.
        return procedure && procedure->Name() == name;
    } catch (const std::exception& error) {
        if (platform::errors::IsConnectionLost(error)) {
            throw;
        }
        return false;
    }
}

bool GenerateScripts::StoresText(const std::string& name, const std::string& text) {
    try {
        const auto procedure = database_->StoredProcedures().Find(name, LookupOwner());
        return procedure && procedure->StoresText(text);
    } catch (const std::exception&) {
        return false;
    }
}

std::string GenerateScripts::LookupOwner() const {
    return IsDefaultOwner(owner_) ? std::string() : owner_;
}

void GenerateScripts::CheckPatterns(const std::vector<std::string>& unmatched) const {
    if (unmatched.empty()) {
        return;
    }
    std::string names;
    for (std::size_t i = 0; i < unmatched.size(); ++i) {
        names += (i == 0                      ? ""
                  : i + 1 == unmatched.size() ? " and "
                                              : ", ") +
                 std::string("'") + platform::ShownName(unmatched[i]) + "'";
    }
    throw platform::Error(platform::errors::kUserError,
                          "No table of the database '" + databaseName_ + "' matches the table " +
                              (unmatched.size() == 1 ? "pattern " : "patterns ") + names);
}

bool GenerateScripts::Fail(std::int32_t number, const std::string& description) {
    endingError_ = number;
    services_.RestoreCursor();
    services_.ShowMessage(platform::errors::FormatError(number, description), "Varnel");
    return false;
}

}  // namespace varnel
