#include "deploy/DeploymentRun.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "deploy/ColumnDrift.h"
#include "deploy/DOMElement.h"
#include "deploy/DeploymentArguments.h"
#include "deploy/DeploymentDialect.h"
#include "deploy/DeploymentObserver.h"
#include "deploy/DescendantIndex.h"
#include "deploy/DescriptionFile.h"
#include "deploy/KnownObjects.h"
#include "deploy/SqlIdentifier.h"
#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SecretText.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sqlserver/ApplicationLock.h"

namespace brindle {
namespace {

bool IsWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

//! Replaces the password wherever it stands as a whole word in a text that leaves the call. A
//! password is not masked inside a longer word, so that a short one does not garble messages.
std::string WithoutSecret(std::string text, const platform::SecretText& password) {
    const std::string& secret = password.Reveal();
    if (secret.empty()) {
        return text;
    }
    static constexpr std::string_view kMask = "****";
    std::size_t at = text.find(secret);
    while (at != std::string::npos) {
        const std::size_t end = at + secret.size();
        const bool startsWord =
            at == 0 || !IsWordCharacter(secret.front()) || !IsWordCharacter(text[at - 1]);
        const bool endsWord =
            end == text.size() || !IsWordCharacter(secret.back()) || !IsWordCharacter(text[end]);
        if (startsWord && endsWord) {
            text.replace(at, secret.size(), kMask);
            at = text.find(secret, at + kMask.size());
        } else {
            at = text.find(secret, at + 1);
        }
    }
    return text;
}

//! One call's walk over the servers; lives for the call only, so the login goes with it.
class Deployment {
public:
    Deployment(DOMElement root, const DeploymentArguments& arguments,
               platform::ado::Connection& connection, const ConnectionFactory& makeConnection,
               const DeploymentOptions& options)
        : root_(root),
          index_(root, {"Database", "Table", "Field", "Procedure"}),
          arguments_(arguments),
          connection_(connection),
          makeConnection_(makeConnection),
          options_(options) {}

    //! Walks every server. Throws platform::Error on the first failure.
    void Run() {
        step_ = "read the server list";
        const auto [lower, upper] = arguments_.ServerBounds();
        // A 32-bit counter: with upper = 32767 a 16-bit one would wrap and never end.
        for (std::int32_t index = lower; index <= upper; ++index) {
            DeployServer(static_cast<std::int16_t>(index));
        }
    }

    //! What the observer and the result are told about a failure.
    DeploymentFailure Failure(const std::string& description) const {
        return {server_, WithoutSecret(step_, password_), WithoutSecret(description, password_)};
    }

private:
    void DeployServer(std::int16_t index) {
        step_ = "read the server at index " + std::to_string(index);
        server_.clear();  // a failure to read the name must not blame the previous server
        server_ = arguments_.Server(index);
        if (!haveLogin_) {
            step_ = "read the login";
            user_ = arguments_.User();
            password_ = platform::SecretText(arguments_.Password());
            haveLogin_ = true;
        }
        Open("");
        // Taken once the server has let the login in, before the first statement.
        const bool locks = options_.lockTimeout && !options_.dryRun && !options_.compareColumns;
        // The lock is taken on its connection while this one asks which product it reaches: a
        // session's first statement is slow on Babelfish, so the two first statements overlap.
        std::future<TakenLock> taking;
        if (locks) {
            // Made here, on the run's thread, as every connection of the run is.
            std::unique_ptr<platform::ado::Connection> connection = makeConnection_();
            if (connection == nullptr) {
                throw platform::Error(platform::errors::kObjectNotSetNumber,
                                      "No database connection could be made");
            }
            taking = std::async(std::launch::async, [this, timeout = *options_.lockTimeout,
                                                     connection = std::move(connection)]() mutable {
                return TakeLock(std::move(connection), timeout);
            });
        }
        step_ = "identify the server";
        dialect_ = &DeploymentDialect::For(connection_.Product());
        if (locks) {
            TakenLock taken = taking.get();
            if (taken.failure) {
                step_ = taken.step;
                std::rethrow_exception(taken.failure);
            }
            lockConnection_ = std::move(taken.connection);
        }
        for (const DOMElement& database : index_.GetElementsByTagName(root_, "Database")) {
            DeployDatabase(database);
        }
        Close();
        if (locks) {
            ReleaseLock();
        }
    }

    //! The lock's own connection holding the deployment lock, or the failure and its step.
    struct TakenLock {
        std::unique_ptr<platform::ado::Connection> connection;
        std::string step;
        std::exception_ptr failure;
    };

    //! Opens the lock's own connection, in master so that every deploy asks for the same lock,
    //! and takes the lock there. The connection goes when the server is done or the run fails:
    //! the server lets go of the lock with its session however the run ends. Runs beside the
    //! walk's own first statement, so it touches nothing of the walk's but what it reads.
    TakenLock TakeLock(std::unique_ptr<platform::ado::Connection> connection,
                       std::chrono::seconds timeout) const {
        TakenLock taken;
        taken.connection = std::move(connection);
        const platform::ado::OleDbProperties master = Properties("master");
        taken.step = "open " + master.Shown();
        try {
            taken.connection->Open(master);
            taken.step = "take the deployment lock";
            platform::sqlserver::ApplicationLock::Wait wait;
            wait.timeout = timeout;
            wait.waiting = [this] {
                if (options_.waitingForLock) {
                    options_.waitingForLock(server_);
                }
            };
            const auto ask = [&taken](const std::string& batch) {
                taken.step = batch;
                return platform::sqlserver::ApplicationLock::FirstValue(
                    taken.connection->Query(batch));
            };
            platform::sqlserver::ApplicationLock::Acquire(
                ask, kDeploymentLock,
                "Another deploy holds the deployment lock of server " + server_ +
                    ", and it was not let go of within " + std::to_string(timeout.count()) + " s",
                wait);
        } catch (...) {
            taken.failure = std::current_exception();
        }
        return taken;
    }

    void ReleaseLock() {
        step_ = platform::sqlserver::ApplicationLock::ReleaseBatch(kDeploymentLock);
        lockConnection_->Execute(step_);
        step_ = "close";
        lockConnection_->Close();
        lockConnection_.reset();
    }

    void DeployDatabase(const DOMElement& element) {
        const std::string name = Required(element, 0, "Database");
        const std::string written = SqlIdentifier::Written(name);
        const std::string plain = SqlIdentifier::Plain(name);
        const bool exists = Exists(dialect_->DatabaseQuery(plain));
        const ObjectOutcome outcome =
            Settle(exists, "CREATE DATABASE " + written, ObjectKind::Database, name, name);
        // In a dry run a missing database is not there to query or to connect to.
        const bool present = outcome != ObjectOutcome::WouldCreate;
        // Read once, when the first name of no schema is looked up.
        std::optional<std::vector<std::string>> schemas;
        const auto objectQuery = [&](const std::string& objectName) {
            if (const auto qualified = SqlIdentifier::Qualified(objectName)) {
                return dialect_->SchemaObjectQuery(written, qualified->schema, qualified->object);
            }
            return dialect_->ObjectQuery(written, Schemas(schemas),
                                         SqlIdentifier::Plain(objectName));
        };
        // Asked together where the dialect can, and then one at a time only where the answer
        // asked together cannot say.
        const bool together = present && dialect_->AsksObjectsTogether();
        const auto objectExists = [&](const std::optional<KnownObjects>& known,
                                      const std::string& objectName) {
            if (known) {
                if (const std::optional<bool> exists = known->Exists(objectName)) {
                    return *exists;
                }
            }
            return Exists(objectQuery(objectName));
        };
        // The database's connection opens once either way: after its tables, or before them
        // where the server creates tables only from their own database.
        const bool tablesOnOwnCatalogue = dialect_->TablesOnOwnCatalogue();
        if (present && tablesOnOwnCatalogue) {
            Close();
            Open(plain);
        }

        // The schemas of two parts' names that were settled in this database, as the file
        // writes them: each is looked for once, before the first object in it that is missing.
        std::set<std::string> settledSchemas;
        const auto settleSchema = [&](const std::optional<SqlIdentifier::SchemaName>& qualified) {
            if (!qualified || platform::EqualsIgnoringAsciiCase(qualified->schema, "dbo") ||
                !settledSchemas.insert(qualified->schema).second) {
                return;
            }
            const bool schemaExists =
                present && Exists(dialect_->SchemaQuery(written, qualified->schema));
            if (Settle(schemaExists, dialect_->SchemaCreation(written, qualified->schema),
                       ObjectKind::Schema, name, qualified->schema) == ObjectOutcome::Created &&
                schemas) {
                // Names without a schema are looked for in it from now on, as in every other.
                schemas->push_back(qualified->schema);
            }
        };

        const std::vector<DOMElement> tables = index_.GetElementsByTagName(element, "Table");
        // A table named without a schema is made in dbo (see the creation statement).
        std::optional<KnownObjects> knownTables;
        if (together) {
            knownTables = AskTogether(tables, plain, "dbo", schemas);
        }
        for (const DOMElement& table : tables) {
            const std::string tableName = Required(table, 0, "Table");
            std::string columns;
            std::vector<FileColumn> fields;
            for (const DOMElement& field : index_.GetElementsByTagName(table, "Field")) {
                const std::string column = Required(field, 0, "Field");
                const std::string type = Required(field, 1, "Field");
                columns += SqlIdentifier::Written(column) + " " + type + ",";
                fields.push_back({SqlIdentifier::Plain(column), type});
            }
            if (!columns.empty() && columns.back() == ',') {
                columns.pop_back();
            }
            const auto qualified = SqlIdentifier::Qualified(tableName);
            const std::string create =
                "CREATE TABLE " + written + "." +
                (qualified ? qualified->Written() : "DBO." + SqlIdentifier::Written(tableName)) +
                " (" + columns + ")";
            const bool tableExists = present && objectExists(knownTables, tableName);
            std::vector<ColumnDifference> differences;
            if (tableExists && options_.compareColumns) {
                const ExistenceQuery query =
                    qualified
                        ? dialect_->ColumnsQuery(written, qualified->schema, qualified->object)
                        : dialect_->ColumnsQuery(written, "dbo", SqlIdentifier::Plain(tableName));
                step_ = query.text;
                differences =
                    CompareColumns(fields, connection_.Query(query.text, query.parameters));
            }
            if (!tableExists) {
                settleSchema(qualified);
            }
            if (Settle(tableExists, create, ObjectKind::Table, name, tableName,
                       std::move(differences)) == ObjectOutcome::Created &&
                knownTables) {
                knownTables->Created(tableName);
            }
        }

        if (present && !tablesOnOwnCatalogue) {
            Close();
            Open(plain);
        }

        const std::vector<DOMElement> procedures =
            index_.GetElementsByTagName(element, "Procedure");
        // Asked after the tables, so that the server itself answers for the tables just made.
        // A procedure named without a schema is made in the login's default schema.
        std::optional<KnownObjects> knownProcedures;
        if (together) {
            knownProcedures = AskTogether(procedures, plain, std::nullopt, schemas);
        }
        for (const DOMElement& procedure : procedures) {
            const std::string procedureName = Required(procedure, 0, "Procedure");
            const auto qualified = SqlIdentifier::Qualified(procedureName);
            const std::string create =
                "CREATE PROCEDURE " +
                (qualified ? qualified->Written() : SqlIdentifier::Written(procedureName)) +
                " AS (" + procedure.Text() + ")";
            const bool procedureExists = present && objectExists(knownProcedures, procedureName);
            if (!procedureExists) {
                settleSchema(qualified);
            }
            if (Settle(procedureExists, create, ObjectKind::Procedure, name, procedureName) ==
                    ObjectOutcome::Created &&
                knownProcedures) {
                knownProcedures->Created(procedureName);
            }
        }
    }

    //! The schemas of the connection's database, read the first time they are needed.
    const std::vector<std::string>& Schemas(std::optional<std::vector<std::string>>& schemas) {
        if (!schemas) {
            schemas.emplace();
            if (dialect_->ObjectsBySchema()) {
                const ExistenceQuery query = dialect_->SchemasQuery();
                step_ = query.text;
                for (const auto& row : connection_.Query(query.text, query.parameters)) {
                    if (!row.empty() && row.front()) {
                        schemas->push_back(*row.front());
                    }
                }
            }
        }
        return *schemas;
    }

    //! Asks the connection's database `database` (plain) about the names of all `elements` at
    //! once, in as few queries as the dialect allows. An element without a name is left out (a
    //! loaded description has none: it fails before the walk).
    KnownObjects AskTogether(const std::vector<DOMElement>& elements, const std::string& database,
                             std::optional<std::string> unqualifiedSchema,
                             std::optional<std::vector<std::string>>& schemas) {
        std::vector<std::string> names;
        std::set<std::string> asked;
        bool anyUnqualified = false;
        for (const DOMElement& element : elements) {
            if (std::optional<std::string> name = element.Attribute(0);
                name && asked.insert(*name).second) {
                anyUnqualified = anyUnqualified || !SqlIdentifier::Qualified(*name);
                names.push_back(*std::move(name));
            }
        }
        KnownObjects known(database, anyUnqualified ? Schemas(schemas) : std::vector<std::string>{},
                           std::move(unqualifiedSchema));
        // Every name's lookups, each with the index of its name.
        std::vector<std::string> lookups;
        std::vector<std::size_t> owners;
        for (std::size_t i = 0; i < names.size(); ++i) {
            for (std::string& lookup : known.Lookups(names[i])) {
                lookups.push_back(std::move(lookup));
                owners.push_back(i);
            }
        }
        std::vector<bool> found(names.size(), false);
        for (std::size_t start = 0; start < lookups.size();
             start += DeploymentDialect::kObjectsPerQuery) {
            const std::size_t end =
                std::min(lookups.size(), start + DeploymentDialect::kObjectsPerQuery);
            const ExistenceQuery query =
                dialect_->ObjectsQuery({lookups.begin() + static_cast<std::ptrdiff_t>(start),
                                        lookups.begin() + static_cast<std::ptrdiff_t>(end)});
            step_ = query.text;
            const auto rows = connection_.Query(query.text, query.parameters);
            if (rows.size() != 1 || rows.front().size() != end - start) {
                throw platform::Error(platform::errors::kMalformedCatalogue,
                                      "The server answered an existence query with " +
                                          std::to_string(rows.size()) + " rows (" +
                                          std::to_string(rows.empty() ? 0 : rows.front().size()) +
                                          " values) instead of one row of " +
                                          std::to_string(end - start) + " values");
            }
            for (std::size_t i = start; i < end; ++i) {
                if (rows.front()[i - start]) {
                    found[owners[i]] = true;
                }
            }
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            known.Answered(names[i], found[i]);
        }
        return known;
    }

    std::string Required(const DOMElement& element, std::size_t position, const char* kind) {
        std::optional<std::string> value = element.Attribute(position);
        if (!value) {
            step_ = std::string("read attribute ") + std::to_string(position) + " of a " + kind +
                    " element";
            throw platform::Error(platform::errors::kObjectNotSetNumber,
                                  DescriptionFile::MissingAttributeText(kind, position));
        }
        return *std::move(value);
    }

    bool Exists(const ExistenceQuery& query) {
        step_ = query.text;
        if (query.valued) {
            const auto rows = connection_.Query(query.text, query.parameters);
            return !rows.empty() && !rows.front().empty() && rows.front().front().has_value();
        }
        const auto result = connection_.Execute(query.text, query.parameters);
        return result != nullptr && !result->Eof();
    }

    //! Sends `create` unless the object exists (or this is a dry run) and tells the observer.
    ObjectOutcome Settle(bool exists, const std::string& create, ObjectKind kind,
                         const std::string& database, const std::string& name,
                         std::vector<ColumnDifference> differences = {}) {
        ObjectOutcome outcome = ObjectOutcome::Existed;
        if (!exists && (options_.dryRun || options_.compareColumns)) {
            outcome = ObjectOutcome::WouldCreate;
        } else if (!exists) {
            step_ = create;
            connection_.Execute(create);
            outcome = ObjectOutcome::Created;
        }
        if (options_.observer != nullptr) {
            options_.observer->ObjectSettled(
                {server_, kind, database, name, outcome, create, std::move(differences)});
        }
        return outcome;
    }

    //! The current server's connection with `database` as its catalogue (empty: none).
    platform::ado::OleDbProperties Properties(const std::string& database) const {
        return {server_, database, user_, &password_};
    }

    void Open(const std::string& database) {
        const platform::ado::OleDbProperties properties = Properties(database);
        step_ = "open " + properties.Shown();
        connection_.Open(properties);
    }

    void Close() {
        step_ = "close";
        connection_.Close();
    }

    DOMElement root_;
    //! Every search of the walk, which reads the same elements on every server.
    const DescendantIndex index_;
    const DeploymentArguments& arguments_;
    platform::ado::Connection& connection_;
    const ConnectionFactory& makeConnection_;
    const DeploymentOptions& options_;
    //! The current server's lock connection, while it holds the deployment lock.
    std::unique_ptr<platform::ado::Connection> lockConnection_;
    //! The current server's dialect; chosen when its connection opens.
    const DeploymentDialect* dialect_ = nullptr;
    std::string server_;
    std::string user_;
    platform::SecretText password_;
    bool haveLogin_ = false;
    std::string step_;
};

}  // namespace

std::string RunDeployment(const std::string& descriptionPath, const DeploymentArguments& arguments,
                          const ConnectionFactory& makeConnection,
                          const DeploymentOptions& options) {
    DescriptionFile document;
    if (!document.Load(descriptionPath)) {
        return "";
    }
    return RunDeployment(document, arguments, makeConnection, options);
}

std::string RunDeployment(const DescriptionFile& document, const DeploymentArguments& arguments,
                          const ConnectionFactory& makeConnection,
                          const DeploymentOptions& options) {
    // A description that would fail on every server fails before the first is contacted, with
    // the failure that its walk would have met there.
    if (const std::optional<DescriptionFault>& fault = document.Fault()) {
        if (options.observer != nullptr) {
            options.observer->RunFailed({"", fault->step, fault->description});
        }
        return fault->description;
    }
    std::optional<Deployment> deployment;
    std::string description;
    std::int32_t number = platform::errors::kUnspecifiedFailure;
    try {
        // Declared before the walk and so released after it: a connection left open by a
        // failure is closed when it goes.
        const std::unique_ptr<platform::ado::Connection> connection = makeConnection();
        if (connection == nullptr) {
            throw platform::Error(platform::errors::kObjectNotSetNumber,
                                  "No database connection could be made");
        }
        deployment.emplace(document.DocumentElement(), arguments, *connection, makeConnection,
                           options);
        deployment->Run();
        return "Success";
    } catch (const platform::Error& error) {
        description = error.Description();
        number = error.Number();
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
        // The component's caller must get a text whatever went wrong.
        description = "Unexpected failure";
    }
    DeploymentFailure failure = deployment ? deployment->Failure(description)
                                           : DeploymentFailure{"", "connect", description};
    failure.number = number;
    if (options.observer != nullptr) {
        options.observer->RunFailed(failure);
    }
    return failure.description;
}

std::string RunDeployment(const std::string& descriptionPath,
                          const DeploymentArguments& arguments) {
    DeploymentOptions options;
    options.lockTimeout = kDefaultLockTimeout;
    return RunDeployment(descriptionPath, arguments, SqlServerConnectionFactory(), options);
}

}  // namespace brindle
