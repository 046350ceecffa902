/*
 * Supplies the window with real generation runs that work on an in-memory catalogue instead of a
 * database server. NewRun gives each run a factory for recording servers, which note the server
 * and database names in the SnapshotRuns object and then forward the calls to the snapshot
 * classes. The failure switches act at two moments: newRunError and noRun when a run is asked for,
 * connectError when its server connects. Servers share one set of databases and refer back to the
 * SnapshotRuns object, so it must outlive the runs it made.
 */
#include "tests/window/SnapshotRuns.h"

#include "generator/GenerateScripts.h"
#include "generator/catalogue/Databases.h"
#include "generator/catalogue/SQLServer.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotServer.h"

namespace window_test {
namespace {

// Passes everything to the in-memory catalogue and writes down what the run asked for.
class RecordingDatabases : public varnel::Databases {
public:
    RecordingDatabases(varnel::SQLServer& inner, SnapshotRuns& runs) : inner_(inner), runs_(runs) {}

    // The name is noted before the lookup, so a lookup that fails is on record too.
    std::shared_ptr<varnel::Database> Item(const std::string& name) override {
        runs_.databasesLookedUp.push_back(name);
        return inner_.Databases().Item(name);
    }

private:
    varnel::SQLServer& inner_;
    SnapshotRuns& runs_;
};

class RecordingServer : public varnel::SQLServer {
public:
    // databases_ is built from inner_, so inner_ must stay declared before it: members are
    // initialised in declaration order, whatever the order written here.
    RecordingServer(std::shared_ptr<varnel::snapshot::SnapshotDatabases> databases,
                    SnapshotRuns& runs)
        : inner_(std::move(databases)), runs_(runs), databases_(inner_, runs) {}

    void SetLoginSecure(bool secure) override { inner_.SetLoginSecure(secure); }
    bool LoginSecure() const override { return inner_.LoginSecure(); }
    void Connect(const std::string& serverName, const std::string& login,
                 const std::string& password) override {
        // Recorded before the error is thrown, so a refused connection still appears in
        // connectedServers although the inner server never sees it.
        runs_.connectedServers.push_back(serverName);
        if (runs_.connectError) {
            throw *runs_.connectError;
        }
        inner_.Connect(serverName, login, password);
    }
    // Returns the recording wrapper rather than the inner collection; otherwise lookups would go
    // unrecorded.
    varnel::Databases& Databases() override { return databases_; }

private:
    varnel::snapshot::SnapshotServer inner_;
    SnapshotRuns& runs_;
    RecordingDatabases databases_;
};

varnel::snapshot::ColumnSchema Col(std::string name, std::string type, std::int32_t length,
                                   bool identity = false, std::string defaultText = "") {
    varnel::snapshot::ColumnSchema column;
    column.name = std::move(name);
    column.type = std::move(type);
    column.length = length;
    column.identity = identity;
    column.defaultText = std::move(defaultText);
    // Only int columns get a precision here; other types keep the default of ColumnSchema.
    if (column.type == "int") {
        column.precision = 10;
    }
    return column;
}

varnel::snapshot::TableSchema Tab(std::string name, std::vector<std::string> key,
                                  std::vector<varnel::snapshot::ColumnSchema> columns,
                                  bool system = false) {
    varnel::snapshot::TableSchema table;
    table.name = std::move(name);
    table.primaryKey = std::move(key);
    table.columns = std::move(columns);
    table.systemObject = system;
    return table;
}

}  // namespace

SnapshotRuns::SnapshotRuns(const varnel::snapshot::SchemaSnapshot& snapshot)
    : databases_(varnel::snapshot::SnapshotDatabases::Create(snapshot)) {}

SnapshotRuns::~SnapshotRuns() = default;

// newRunError is tested before noRun, so it wins when both are set. Either way runsMade and
// lastRun stay as they were.
std::shared_ptr<varnel::GenerateScripts> SnapshotRuns::NewRun(varnel::WindowServices& services) {
    if (newRunError) {
        throw *newRunError;
    }
    if (noRun) {
        return nullptr;
    }
    ++runsMade;
    // The lambda captures this and builds a new server on each call, over the same databases_.
    auto run = varnel::GenerateScripts::Create(
        [this] { return std::make_shared<RecordingServer>(databases_, *this); }, services);
    // Held weakly, so a test can see that the window let go of the run.
    lastRun = run;
    return run;
}

varnel::snapshot::SchemaSnapshot ShopSnapshot() {
    varnel::snapshot::DatabaseSchema shop;
    shop.name = "shop";
    // Notes has an empty key list, which makes it the table without a primary key. Customer has
    // the only identity column and the only default, so those cases are covered there.
    shop.tables = {
        Tab("dtproperties", {"id"}, {Col("id", "int", 4)}, true),
        Tab("Customer", {"id"},
            {Col("id", "int", 4, true), Col("name", "varchar", 40, false, "('none')")}),
        Tab("Orders", {"orderId"}, {Col("orderId", "int", 4), Col("customerId", "int", 4)}),
        Tab("Notes", {}, {Col("text", "varchar", 200)}),
    };

    varnel::snapshot::DatabaseSchema empty;
    empty.name = "empty";
    empty.tables = {Tab("sysobjects", {"id"}, {Col("id", "int", 4)}, true)};

    varnel::snapshot::DatabaseSchema locked;
    locked.name = "locked";
    locked.canCreateProcedures = false;
    locked.tables = {Tab("Ledger", {"id"}, {Col("id", "int", 4), Col("amount", "int", 4)})};

    varnel::snapshot::SchemaSnapshot snapshot;
    snapshot.databases = {shop, empty, locked};
    return snapshot;
}

// Must follow the order of shop.tables in ShopSnapshot; dtproperties is left out as a system
// object, while Notes belongs here despite having no key.
std::vector<std::string> ShopTables() {
    return {"Customer", "Orders", "Notes"};
}

}  // namespace window_test
