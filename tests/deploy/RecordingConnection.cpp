/*
 * Plays SQL Server or Babelfish in memory, so that tests can run deployment statements without a
 * server. Connections made by RecordingWorld::Factory share the world's servers, logs and mutex;
 * Open picks a server by its data source, and later calls work on that state. Execute and Query
 * first pass the statement to Record, which logs it and raises scripted failures, and then match
 * its text against known shapes, reading names out of it to search or change the state. Text of no
 * known shape throws. Open, Close, Product, Execute and Query take the mutex, and the helpers they
 * call rely on it being held.
 */
#include "tests/deploy/RecordingConnection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/ado/Recordset.h"

namespace brindle::test {
namespace {

// Carries just one fact, whether a row came back, which is all that Execute has to tell its
// caller.
class FixedRecordset : public platform::ado::Recordset {
public:
    explicit FixedRecordset(bool eof) : eof_(eof) {}
    bool Eof() const override { return eof_; }

private:
    bool eof_;
};

// compare cuts the range to the text's length, so a text shorter than the prefix is simply
// unequal.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The size is tested first because the subtraction is unsigned and would wrap around for a text
// shorter than the suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

//! Reads one identifier at `at` as the server would: bracketed with "]]" for ']', or regular up
//! to the next '.', ' ' or '('. Advances `at` past it.
std::string ReadIdentifier(const std::string& text, std::size_t& at) {
    // For "[a]]b].[T]" read from 0 the result is "a]b", and `at` ends at 6, on the dot. The
    // delimiter after a name is left for the caller to check.
    std::string name;
    if (at < text.size() && text[at] == '[') {
        ++at;
        while (at < text.size()) {
            // A doubled bracket is one ']' of the name; a single one ends it.
            if (text[at] == ']') {
                if (at + 1 < text.size() && text[at + 1] == ']') {
                    name += ']';
                    at += 2;
                    continue;
                }
                ++at;
                return name;
            }
            name += text[at++];
        }
        // The text ran out before a closing bracket.
        throw platform::Error::FromServer(105, "Unclosed quotation mark after '" + name + "'.");
    }
    // A regular name that holds a character needing brackets raises a syntax error here, so a name
    // that was left unquoted by mistake is noticed. If a delimiter comes first, the name is empty
    // and `at` does not move.
    while (at < text.size() && text[at] != '.' && text[at] != ' ' && text[at] != '(') {
        const char c = text[at];
        if (c == '\'' || c == ';' || c == ']' || c == '[' || c == ')' || c == '-') {
            throw platform::Error::FromServer(102,
                                              std::string("Incorrect syntax near '") + c + "'.");
        }
        name += text[at++];
    }
    return name;
}

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char may hold.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

//! The number that Babelfish gives most of its errors.
constexpr std::int32_t kBabelfishError = 33557097;

// Requires `piece` exactly at `at` and steps past it. Text may still follow, so a caller that
// needs the statement to end there compares `at` with the size itself.
void Expect(const std::string& text, std::size_t& at, const std::string& piece) {
    if (text.compare(at, piece.size(), piece) != 0) {
        throw platform::Error::FromServer(102, "Incorrect syntax near '" + text.substr(at) + "'.");
    }
    at += piece.size();
}

//! The schema and the name of an entry of ServerState::objects.
std::pair<std::string, std::string> SchemaAndName(const std::string& entry) {
    // For "[archive].[T]" the split is at 8: seven characters from 1 give "archive", and one
    // character from 11 gives "T". An entry of any other form is a plain name in dbo.
    const std::size_t split = entry.find("].[");
    if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']' &&
        split != std::string::npos) {
        return {entry.substr(1, split - 1), entry.substr(split + 3, entry.size() - split - 4)};
    }
    return {"dbo", entry};
}

//! The entry of ServerState::objects for `name` in `schema`.
std::string Entry(const std::string& schema, const std::string& name) {
    // The inverse of SchemaAndName. A dbo object keeps its bare name, so "DBO" and "dbo" lead to
    // the same entry, and a ']' within a name is not doubled, because SchemaAndName would not undo
    // it.
    return Lower(schema) == "dbo" ? name : "[" + schema + "].[" + name + "]";
}

//! Reads "name" or "schema.name" at `at`: the schema (dbo when none is written) and the name.
std::pair<std::string, std::string> ReadObjectName(const std::string& text, std::size_t& at) {
    // At most two parts are read. A database in front, as CREATE TABLE has it, must be consumed by
    // the caller first, and a third part is left at `at`.
    std::string first = ReadIdentifier(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        return {first, ReadIdentifier(text, at)};
    }
    return {"dbo", first};
}

//! The columns that a CREATE TABLE column list, up to its closing parenthesis, gives a table,
//! read as INFORMATION_SCHEMA.COLUMNS shows them.
// `first`, then `next` once for each of `count` parameters after the first: a query of one form
// per parameter.
std::string RepeatedForm(const std::string& first, const std::string& next, std::size_t count) {
    // With a count of 3, "SELECT OBJECT_ID(?)" is followed by ", OBJECT_ID(?)" twice. A count of 0
    // gives the same text as 1.
    std::string text = first;
    for (std::size_t i = 1; i < count; ++i) {
        text += next;
    }
    return text;
}

// Expects the text just after the list's opening parenthesis. It is first split into one
// definition per column, and each is then read for its name, type, size and nullability. A
// definition must start with the column name, since a blank there would end the identifier at once
// and leave it empty.
std::vector<platform::ado::Connection::Row> ColumnsOf(const std::string& list) {
    std::vector<std::string> definitions(1);
    // Counts the parentheses open within the list, so that the comma of decimal(9,2) does not
    // split a column in two.
    int depth = 0;
    for (const char c : list) {
        if (c == '(') {
            // At depth 0 a closing parenthesis ends the whole list, and whatever follows it is
            // ignored; deeper ones only lower the depth, which the condition does as it tests.
            ++depth;
        } else if (c == ')' && depth-- == 0) {
            break;
        }
        if (c == ',' && depth == 0) {
            definitions.emplace_back();
        } else {
            definitions.back() += c;
        }
    }
    std::vector<platform::ado::Connection::Row> rows;
    for (const std::string& definition : definitions) {
        std::size_t at = 0;
        const std::string name = ReadIdentifier(definition, at);
        while (at < definition.size() && definition[at] == ' ') {
            ++at;
        }
        std::size_t typeEnd = at;
        // The type is the run of letters and digits, so nvarchar(100) stops at the parenthesis and
        // gives nvarchar.
        while (typeEnd < definition.size() &&
               std::isalnum(static_cast<unsigned char>(definition[typeEnd])) != 0) {
            ++typeEnd;
        }
        const std::string type = Lower(definition.substr(at, typeEnd - at));
        // These three stay empty, meaning NULL, for types that have no such size, such as date.
        std::optional<std::string> length;
        std::optional<std::string> precision;
        std::optional<std::string> scale;
        if (typeEnd < definition.size() && definition[typeEnd] == '(') {
            const std::size_t close = definition.find(')', typeEnd);
            const std::string inside = definition.substr(typeEnd + 1, close - typeEnd - 1);
            if (type == "decimal" || type == "numeric") {
                // decimal(9,2) gives precision 9 and scale 2; decimal(9) gives scale 0, the
                // default.
                const std::size_t comma = inside.find(',');
                precision = inside.substr(0, comma);
                scale = comma == std::string::npos ? "0" : inside.substr(comma + 1);
            } else {
                // The view reports a max length as -1 and other lengths as they were written.
                length = Lower(inside) == "max" ? "-1" : inside;
            }
        } else if (type == "int") {
            // The view gives int a precision and a scale although the definition states none.
            precision = "10";
            scale = "0";
        }
        // A primary key column cannot hold NULL even when NOT NULL is not written. With neither
        // phrase the column counts as nullable.
        const bool notNull = definition.find("NOT NULL") != std::string::npos ||
                             definition.find("PRIMARY KEY") != std::string::npos;
        // The order is that of the SELECT list which Query accepts for INFORMATION_SCHEMA.COLUMNS.
        rows.push_back({name, type, length, precision, scale, std::string(notNull ? "NO" : "YES")});
    }
    return rows;
}

}  // namespace

// The factory and the connections it makes refer to this world, so the world must outlive them
// all.
ConnectionFactory RecordingWorld::Factory() {
    return [this]() -> std::unique_ptr<platform::ado::Connection> {
        return std::make_unique<RecordingConnection>(*this);
    };
}

// Copies the list without taking the mutex, so it must not run while a connection may still be
// recording.
std::vector<std::string> RecordingWorld::Statements() const {
    // Kept apart from the events: a label can hold "] " when a database name does.
    return statements;
}

// connectionsMade only grows, while connectionsAlive falls again in the destructor; comparing them
// shows whether connections were let go.
RecordingConnection::RecordingConnection(RecordingWorld& world) : world_(world) {
    const std::lock_guard held(world_.lock.mutex);
    ++world_.connectionsMade;
    ++world_.connectionsAlive;
}

// Ends the session without a call to Close, so its application locks go too, but no close event is
// logged.
RecordingConnection::~RecordingConnection() {
    const std::lock_guard held(world_.lock.mutex);
    --world_.connectionsAlive;
    ReleaseLocks();
}

void RecordingConnection::ReleaseLocks() {
    // A connection that never reached a listed server has no name to look up. Server() would throw
    // for it, and the destructor, which calls this, must not throw.
    if (server_.empty()) {
        return;
    }
    // Entries are matched by holder and not by key, so locks taken in any database go, and Close
    // may clear catalogue_ beforehand.
    auto& locks = Server().applicationLocks;
    std::erase_if(locks, [this](const auto& entry) { return entry.second == this; });
}

// In the catalogue Sales the resource "deploy" has the key "Sales|deploy", so the same resource in
// another database is a separate lock.
std::string RecordingConnection::LockKey(const std::string& resource) const {
    // An application lock lives in the session's current database; a server connection is in
    // master.
    return (catalogue_.empty() ? "master" : catalogue_) + "|" + resource;
}

// Returns nullopt when the text is no lock request, so that Query tries its other shapes.
// Otherwise the result is the status as text: "0" when the lock is held by this connection, "-1"
// when the time ran out. The mutex must be held on entry and is held again on return.
std::optional<std::string> RecordingConnection::TryLock(const std::string& commandText) {
    static const std::string kStart =
        "DECLARE @status int; EXEC @status = sp_getapplock @Resource = N'";
    static const std::string kOptions =
        "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = ";
    static const std::string kEnd = "; SELECT @status";
    if (!StartsWith(commandText, kStart) || !EndsWith(commandText, kEnd)) {
        return std::nullopt;
    }
    // The frame matched, so this is meant as a lock request; other options in the middle are an
    // error and not a different shape.
    const std::size_t options = commandText.find(kOptions);
    if (options == std::string::npos) {
        throw platform::Error::FromServer(102, "Incorrect syntax.");
    }
    const std::string resource = commandText.substr(kStart.size(), options - kStart.size());
    // stoi stops at the first character that is no digit, so "5000; SELECT @status" gives 5000
    // milliseconds.
    const auto wait =
        std::chrono::milliseconds(std::stoi(commandText.substr(options + kOptions.size())));
    const std::string key = LockKey(resource);
    auto& locks = Server().applicationLocks;
    // The try waits on the server until the lock is free or its time is up.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // try_emplace takes a free key and leaves an existing holder as it is. A connection that
        // asks again for its own lock gets it at once and adds no second entry.
        const auto [holder, taken] = locks.try_emplace(key, this);
        if (taken || holder->second == this) {
            return "0";
        }
        // The time is checked after the try, so a timeout of 0 still makes one attempt.
        if (std::chrono::steady_clock::now() >= until) {
            return "-1";
        }
        // The holder needs this mutex to release its lock, so sleeping with it held would make
        // every wait run to its end. It is taken back before the lock table is touched again, and
        // because the caller's lock_guard will unlock it.
        world_.lock.mutex.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        world_.lock.mutex.lock();
    }
}

// Answers "1" when this connection could have the lock, including when it already does, and "0"
// when another holds it. Unlike TryLock it takes nothing and does not wait. Nullopt again means
// that the text has another shape.
std::optional<std::string> RecordingConnection::TestLock(const std::string& commandText) {
    static const std::string kStart = "SELECT APPLOCK_TEST('public', N'";
    static const std::string kEnd = "', 'Exclusive', 'Session')";
    if (!StartsWith(commandText, kStart) || !EndsWith(commandText, kEnd)) {
        return std::nullopt;
    }
    const std::string resource =
        commandText.substr(kStart.size(), commandText.size() - kStart.size() - kEnd.size());
    const auto& locks = Server().applicationLocks;
    const auto holder = locks.find(LockKey(resource));
    return holder == locks.end() || holder->second == this ? "1" : "0";
}

// The label in front of each event. Events are written before the action takes effect, so a first
// Open is logged under "none" and a Close under the catalogue that it leaves.
std::string RecordingConnection::InUse() const {
    if (!open_) {
        return "none";
    }
    return catalogue_.empty() ? "server connection" : "catalogue " + catalogue_;
}

// Uses at() so that an unlisted name throws and does not add an empty server to the world.
ServerState& RecordingConnection::Server() {
    return world_.servers.at(server_);
}

// The attempt is logged before any check, so refused ones can be seen too. The checks then run in
// order: already open, unknown server, login, database. Only when all pass is the connection open.
void RecordingConnection::Open(const platform::ado::OleDbProperties& properties) {
    const std::lock_guard held(world_.lock.mutex);
    // A null password pointer counts as an empty password.
    const std::string password =
        properties.password == nullptr ? std::string() : properties.password->Reveal();
    world_.opened.push_back(
        {properties.dataSource, properties.database, properties.userId, password});
    // The recorded form is the one the run's steps show, without the password.
    const std::string shown = properties.Shown();
    world_.openedStrings.push_back(shown + ";Password=" + password);
    world_.events.push_back("[" + InUse() + "] open " + shown);
    if (open_) {
        throw platform::Error(3705, "Operation is not allowed when the object is open.");
    }
    const std::string& server = properties.dataSource;
    // A data source that is not listed plays a host that cannot be reached.
    const auto state = world_.servers.find(server);
    if (state == world_.servers.end()) {
        throw platform::Error(platform::errors::kUnspecifiedFailure,
                              "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist "
                              "or access denied.");
    }
    if (state->second.refusesLogin || password != world_.password) {
        throw platform::Error::FromServer(18456,
                                          "Login failed for user '" + properties.userId + "'.");
    }
    // Set before the database is looked up, because FindDatabase reads the state of this server.
    server_ = server;
    const std::string& asked = properties.database;
    // Every server has master, though the scripted databases need not list it.
    const std::string catalogue = asked.empty() || asked == "master" ? asked : FindDatabase(asked);
    if (!asked.empty() && catalogue.empty()) {
        throw platform::Error::FromServer(4060, "Cannot open database \"" + asked +
                                                    "\" requested by the login. The login "
                                                    "failed.");
    }
    // FindDatabase gave the server's own spelling, which later lookups use as their key. On
    // Babelfish, asking for "sales" where "Sales" is listed stores "Sales".
    catalogue_ = catalogue;
    open_ = true;
}

// The event is logged even when the connection is already closed and the call fails.
void RecordingConnection::Close() {
    const std::lock_guard held(world_.lock.mutex);
    world_.events.push_back("[" + InUse() + "] close");
    if (!open_) {
        throw platform::Error(3704, "Operation is not allowed when the object is closed.");
    }
    // server_ keeps its value, since ReleaseLocks needs it to find the lock table.
    open_ = false;
    catalogue_.clear();
    ReleaseLocks();
}

// Logged in productQueries and not among the events, so tests can count these questions apart from
// the statements.
platform::ado::ServerProduct RecordingConnection::Product() {
    const std::lock_guard held(world_.lock.mutex);
    world_.productQueries.push_back("[" + InUse() + "] " + server_);
    if (!open_) {
        throw platform::Error(3704, "Operation is not allowed when the object is closed.");
    }
    // A scripted productError makes the question itself fail, before either product is named.
    if (!Server().productError.empty()) {
        throw platform::Error::FromServer(229, Server().productError);
    }
    return Server().babelfish ? platform::ado::ServerProduct::Babelfish
                              : platform::ado::ServerProduct::SqlServer;
}

// Returns the listed spelling, or an empty string when there is none. Babelfish ignores letter
// case here, while SQL Server is played with an exact comparison.
std::string RecordingConnection::FindDatabase(const std::string& database) {
    for (const std::string& name : Server().databases) {
        if (Server().babelfish ? Lower(name) == Lower(database) : name == database) {
            return name;
        }
    }
    return "";
}

bool RecordingConnection::Holds(const std::set<std::string>& names, const std::string& name) const {
    return std::any_of(names.begin(), names.end(), [&](const std::string& held) {
        return world_.servers.at(server_).babelfish ? Lower(held) == Lower(name) : held == name;
    });
}

// Models a lookup in a system view. Babelfish's views hold lower-case names and the asked name is
// compared as given, so with "Customer" held there, "customer" is found and "Customer" is not.
bool RecordingConnection::ViewShows(const std::set<std::string>& names,
                                    const std::string& name) const {
    return std::any_of(names.begin(), names.end(), [&](const std::string& held) {
        return (world_.servers.at(server_).babelfish ? Lower(held) : held) == name;
    });
}

// Unlike ViewShows, this folds both sides on Babelfish, so any letter case of the schema and the
// name finds the object. On SQL Server both parts must match exactly.
bool RecordingConnection::HoldsInSchema(const std::set<std::string>& names,
                                        const std::string& schema, const std::string& name) const {
    const bool babelfish = world_.servers.at(server_).babelfish;
    return std::any_of(names.begin(), names.end(), [&](const std::string& held) {
        const auto [heldSchema, heldName] = SchemaAndName(held);
        return babelfish ? Lower(heldSchema) == Lower(schema) && Lower(heldName) == Lower(name)
                         : heldSchema == schema && heldName == name;
    });
}

// Takes a name as OBJECT_ID gets it, bracketed or not, with dbo assumed when no schema is written.
bool RecordingConnection::ObjectIdFinds(const std::string& database, const std::string& name) {
    std::size_t at = 0;
    const auto [schema, object] = ReadObjectName(name, at);
    // Anything left over, such as a third part, means the caller sent a form that it should not
    // use.
    if (at != name.size()) {
        throw platform::Error(-1, "OBJECT_ID of a name that is not two parts: " + name);
    }
    // An empty database means that FindDatabase found none, so the object is missing too. The test
    // comes first so that no state is looked up under an empty name.
    return !database.empty() && HoldsInSchema(Server().objects[database], schema, object);
}

// Besides dbo and guest, which every database has, a schema exists when it was created or when a
// listed object lies in it. A test may therefore list "[archive].[T]" without declaring archive.
bool RecordingConnection::HasSchema(const std::string& database, const std::string& schema) {
    std::set<std::string> schemas = {"dbo", "guest"};
    const auto& created = Server().schemas[database];
    schemas.insert(created.begin(), created.end());
    for (const std::string& entry : Server().objects[database]) {
        schemas.insert(SchemaAndName(entry).first);
    }
    // Both products' default collations compare schema names without regard to case.
    return std::any_of(schemas.begin(), schemas.end(),
                       [&](const std::string& held) { return Lower(held) == Lower(schema); });
}

// Throws the product's own error when the schema is missing. Babelfish names the schema together
// with its database, so Archive in Sales is reported as "sales_archive".
void RecordingConnection::NeedSchema(const std::string& database, const std::string& schema) {
    if (HasSchema(database, schema)) {
        return;
    }
    if (Server().babelfish) {
        throw platform::Error::FromServer(kBabelfishError, "schema \"" + Lower(database) + "_" +
                                                               Lower(schema) + "\" does not exist");
    }
    throw platform::Error::FromServer(2760, "The specified schema name \"" + schema +
                                                "\" either does not exist or you do not have "
                                                "permission to use it.");
}

// Since HasSchema ignores letter case and knows dbo and guest, neither of those nor another
// spelling of a present schema can be created.
void RecordingConnection::CreateSchema(const std::string& database, const std::string& schema) {
    if (HasSchema(database, schema)) {
        throw platform::Error::FromServer(
            platform::errors::kObjectExistsNumber,
            Server().babelfish
                ? "schema \"" + Lower(database) + "_" + Lower(schema) + "\" already exists"
                : "There is already an object named '" + schema + "' in the database.");
    }
    Server().schemas[database].insert(schema);
}

// Eof is the opposite of Answer: a found row gives false, and statements without rows give true.
// Record runs first, so a statement that fails is logged, and the parameter count is checked
// before Answer reads a parameter.
std::unique_ptr<platform::ado::Recordset> RecordingConnection::Execute(
    const std::string& commandText, const std::vector<std::string>& parameters) {
    const std::lock_guard held(world_.lock.mutex);
    Record(commandText, parameters);
    return std::make_unique<FixedRecordset>(!Answer(commandText, parameters));
}

// Serves the statements whose values matter and not just whether a row came. The lock shapes are
// tried first; they carry their resource in the text and not as a parameter.
std::vector<platform::ado::Connection::Row> RecordingConnection::Query(
    const std::string& commandText, const std::vector<std::string>& parameters) {
    const std::lock_guard held(world_.lock.mutex);
    Record(commandText, parameters);
    if (std::optional<std::string> status = TryLock(commandText)) {
        return {{std::move(status)}};
    }
    if (std::optional<std::string> free = TestLock(commandText)) {
        return {{std::move(free)}};
    }
    ServerState& server = Server();
    const std::string current = catalogue_.empty() ? "master" : catalogue_;
    if (commandText == "SELECT name FROM sys.schemas") {
        // A set, so a schema that was both created and implied by an object is listed once.
        std::set<std::string> schemas = {"dbo", "guest"};
        const auto& created = server.schemas[FindDatabase(current)];
        schemas.insert(created.begin(), created.end());
        for (const std::string& entry : server.objects[FindDatabase(current)]) {
            schemas.insert(SchemaAndName(entry).first);
        }
        std::vector<Row> rows;
        for (const std::string& schema : schemas) {
            rows.push_back({schema});
        }
        return rows;
    }
    if (commandText == "SELECT SCHEMA_ID(?)") {
        // This question belongs to Babelfish alone. Asking it of SQL Server throws an error that
        // carries no server number, so a wrong choice of statement is not taken for a server's
        // refusal.
        if (!server.babelfish) {
            throw platform::Error(-1, "SCHEMA_ID asked of SQL Server");
        }
        const std::string found = FindDatabase(current);
        const bool has = !found.empty() && HasSchema(found, parameters.at(0));
        // The id is a fixed one; what counts is that a missing schema gives NULL.
        return {{has ? std::optional<std::string>("7") : std::nullopt}};
    }
    if (commandText == "SELECT DB_ID(?)") {
        if (!server.babelfish) {
            throw platform::Error(-1, "DB_ID asked of SQL Server");
        }
        // Looks among all the server's databases, whichever one the connection is in.
        const bool found = !FindDatabase(parameters.at(0)).empty();
        return {{found ? std::optional<std::string>("5") : std::nullopt}};
    }
    // OBJECT_ID of each name of two parts, in the connection's own database: NULL when missing.
    if (StartsWith(commandText, "SELECT OBJECT_ID(?)")) {
        // The text must hold exactly one OBJECT_ID per parameter, so a statement built for another
        // number of names is refused.
        if (commandText !=
            RepeatedForm("SELECT OBJECT_ID(?)", ", OBJECT_ID(?)", parameters.size())) {
            throw platform::Error::FromServer(102, "Incorrect syntax.");
        }
        if (!server.babelfish) {
            throw platform::Error(-1, "objects asked about together on SQL Server");
        }
        const std::string found = FindDatabase(current);
        Row row;
        // One column per name, in the order of the parameters. A found object gets 1000 plus its
        // position, so the second column holds 1001 even when the first is NULL.
        for (const std::string& name : parameters) {
            if (ObjectIdFinds(found, name)) {
                row.push_back(std::to_string(1000 + row.size()));
            } else {
                row.push_back(std::nullopt);
            }
        }
        return {row};
    }
    const std::string start =
        "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, "
        "NUMERIC_SCALE, IS_NULLABLE FROM ";
    const std::string view = "INFORMATION_SCHEMA.COLUMNS";
    const std::string end = " WHERE TABLE_SCHEMA=? AND TABLE_NAME=? ORDER BY ORDINAL_POSITION";
    // The last shape accepted here, so whatever does not fit it is unknown.
    if (!StartsWith(commandText, start) || !EndsWith(commandText, end)) {
        throw platform::Error(-1, "query of an unknown shape: " + commandText);
    }
    std::size_t at = start.size();
    std::string database = current;
    // Either the view follows at once and means the current database, or a database name and a dot
    // stand before it.
    if (commandText.compare(at, view.size(), view) != 0) {
        database = FindDatabase(ReadIdentifier(commandText, at));
        Expect(commandText, at, ".");
        if (database.empty()) {
            throw platform::Error::FromServer(platform::errors::kUnknownDatabaseNumber,
                                              "Could not locate entry in sysdatabases.");
        }
        // Babelfish answers this view only for the connection's own database. Naming that one
        // explicitly is still allowed, in any letter case.
        if (server.babelfish && Lower(database) != Lower(current)) {
            throw platform::Error::FromServer(kBabelfishError,
                                              "Cross-DB system view query is not currently "
                                              "supported in Babelfish.");
        }
    }
    // The filter must follow the view directly; anything in between is a syntax error.
    Expect(commandText, at, view + end);
    for (const auto& [entry, rows] : server.columns[database]) {
        const auto [schema, name] = SchemaAndName(entry);
        // Both products' default collations compare catalogue names without regard to case.
        if (Lower(schema) == Lower(parameters.at(0)) && Lower(name) == Lower(parameters.at(1))) {
            return rows;
        }
    }
    // A table that is not there gives no rows and no error, as a filtered view would.
    return {};
}

// Writes the statement to both lists before any check, with each parameter after " | ", so a
// refused statement is on record as well. Then it raises whatever failure is due; returning means
// the statement may be answered.
void RecordingConnection::Record(const std::string& commandText,
                                 const std::vector<std::string>& parameters) {
    std::string statement = commandText;
    for (const std::string& parameter : parameters) {
        statement += " | " + parameter;
    }
    world_.events.push_back("[" + InUse() + "] " + statement);
    world_.statements.push_back(statement);
    if (!open_) {
        throw platform::Error(3704, "Operation is not allowed when the object is closed.");
    }
    const auto markers =
        static_cast<std::size_t>(std::count(commandText.begin(), commandText.end(), '?'));
    if (markers != parameters.size()) {
        throw platform::Error(-1, "parameter count does not match the markers");
    }
    ServerState& server = Server();
    // Once the scripted statement arrives the server stays gone, so later statements fail as well,
    // on any connection to it. An empty goesAwayAt never triggers this.
    if (server.gone || (!server.goesAwayAt.empty() && commandText == server.goesAwayAt)) {
        server.gone = true;
        throw platform::Error(
            platform::errors::kConnectionLost,
            "The connection to " + server_ + ", port 1433 was lost. Unknown error");
    }
    // The key is the command text alone, without parameters, and must match exactly; the value
    // becomes the message of a permission error.
    if (const auto reject = server.rejects.find(commandText); reject != server.rejects.end()) {
        throw platform::Error::FromServer(platform::errors::kPermissionDeniedNumber,
                                          reject->second);
    }
}

// Runs one statement and returns whether it yields a row; those that create or release something
// return false. Shapes are recognised by their fixed start and end, and the names between are read
// with the server's quoting rules.
bool RecordingConnection::Answer(const std::string& text,
                                 const std::vector<std::string>& parameters) {
    ServerState& server = Server();
    const bool babelfish = server.babelfish;
    // The database that the connection is in: a server connection is in master.
    const std::string current = catalogue_.empty() ? "master" : catalogue_;
    static const std::string kRelease = "EXEC sp_releaseapplock @Resource = N'";
    if (StartsWith(text, kRelease)) {
        const std::string resource =
            text.substr(kRelease.size(), text.find("', @LockOwner = 'Session'") - kRelease.size());
        // Only the holder can release. A lock that is free and one held by another connection give
        // the same error.
        const auto held = server.applicationLocks.find(LockKey(resource));
        if (held == server.applicationLocks.end() || held->second != this) {
            throw platform::Error::FromServer(
                1223,
                "Cannot release the application lock (Database Principal: 'public', "
                "Resource: '" +
                    resource + "') because it is not currently held.");
        }
        server.applicationLocks.erase(held);
        return false;
    }
    if (text == "SELECT * FROM Master.DBO.sysDatabases WHERE Name=?") {
        // This reads a system view, so on Babelfish only the lower-case name finds a database.
        return ViewShows(server.databases, parameters.at(0));
    }
    // Turns the name in a statement into the listed spelling by which the state is kept, or throws
    // the unknown-database error.
    const auto database = [&](const std::string& asked) {
        const std::string found = FindDatabase(asked);
        if (found.empty()) {
            throw platform::Error::FromServer(
                platform::errors::kUnknownDatabaseNumber,
                "Could not locate entry in sysdatabases for database '" + asked + "'.");
        }
        return found;
    };
    // OBJECT_ID of names of two parts, "[schema].[name]", in the connection's own database.
    if (StartsWith(text, "SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL")) {
        if (text != RepeatedForm("SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL",
                                 " OR OBJECT_ID(?) IS NOT NULL", parameters.size())) {
            throw platform::Error::FromServer(102, "Incorrect syntax.");
        }
        const std::string found = FindDatabase(current);
        // True as soon as one of the names exists; the answer does not tell which.
        return std::any_of(parameters.begin(), parameters.end(),
                           [&](const std::string& name) { return ObjectIdFinds(found, name); });
    }
    const std::string schemaJoin =
        ".sys.schemas s ON s.schema_id=o.schema_id WHERE s.name=? AND "
        "o.name=?";
    if (StartsWith(text, "SELECT * FROM ") && EndsWith(text, schemaJoin)) {
        // 14 is the length of "SELECT * FROM ", so reading starts at the database name.
        std::size_t at = 14;
        const std::string asked = ReadIdentifier(text, at);
        Expect(text, at, ".sys.objects o JOIN ");
        const std::string again = ReadIdentifier(text, at);
        Expect(text, at, schemaJoin);
        // The statement names its database twice. Schema ids have meaning only within one
        // database, so joining two different ones would match unrelated schemas.
        if (again != asked) {
            throw platform::Error(-1, "the objects of one database, the schemas of another");
        }
        const std::string found = database(asked);
        // A system view of another database cannot be read on Babelfish, so the caller must be
        // connected to the one it asks about.
        if (babelfish && Lower(found) != Lower(current)) {
            throw platform::Error::FromServer(
                kBabelfishError,
                "Cross-DB system view query is not currently supported in "
                "Babelfish.");
        }
        return HoldsInSchema(server.objects[found], parameters.at(0), parameters.at(1));
    }
    const std::string schemaQuery = ".sys.schemas WHERE name=?";
    if (StartsWith(text, "SELECT * FROM ") && EndsWith(text, schemaQuery)) {
        std::size_t at = 14;
        const std::string found = database(ReadIdentifier(text, at));
        Expect(text, at, schemaQuery);
        if (babelfish && Lower(found) != Lower(current)) {
            throw platform::Error::FromServer(
                kBabelfishError,
                "Cross-DB system view query is not currently supported in "
                "Babelfish.");
        }
        return HasSchema(found, parameters.at(0));
    }
    // SQL Server's form runs in the database that it names, Babelfish's in the connection's.
    const std::string createSchema = "CREATE SCHEMA ";
    const std::string executeSql = ".sys.sp_executesql N'" + createSchema;
    // The shape is "EXEC [Sales].sys.sp_executesql N'CREATE SCHEMA [x]'", which creates the schema
    // in Sales even from a connection in master.
    if (StartsWith(text, "EXEC ") && text.find(executeSql) != std::string::npos) {
        if (babelfish) {
            throw platform::Error(-1, "a schema created through sp_executesql on Babelfish");
        }
        std::size_t at = 5;
        const std::string found = database(ReadIdentifier(text, at));
        Expect(text, at, executeSql);
        const std::string schema = ReadIdentifier(text, at);
        // The closing quote must directly follow the schema name and end the statement.
        Expect(text, at, "'");
        if (at != text.size()) {
            throw platform::Error::FromServer(102, "Incorrect syntax.");
        }
        CreateSchema(found, schema);
        return false;
    }
    if (StartsWith(text, createSchema)) {
        std::size_t at = createSchema.size();
        const std::string schema = ReadIdentifier(text, at);
        if (at != text.size()) {
            throw platform::Error::FromServer(102, "Incorrect syntax.");
        }
        // This form cannot name a database, so a connection without a catalogue would create the
        // schema in the wrong place.
        if (catalogue_.empty()) {
            throw platform::Error(-1, "schema created without a catalogue: it lands in master");
        }
        CreateSchema(catalogue_, schema);
        return false;
    }
    std::size_t at = 0;
    const std::string sysObjects = ".DBO.sysObjects WHERE Name=?";
    if (StartsWith(text, "SELECT * FROM ") && EndsWith(text, sysObjects)) {
        at = 14;
        const std::string asked = ReadIdentifier(text, at);
        Expect(text, at, sysObjects);
        if (at != text.size()) {
            throw platform::Error::FromServer(102, "Incorrect syntax.");
        }
        const std::string found = database(asked);
        // The same limit as for sys.objects: Babelfish shows only the current database.
        if (babelfish && Lower(found) != Lower(current)) {
            throw platform::Error::FromServer(
                kBabelfishError,
                "Cross-DB system view query is not currently supported in "
                "Babelfish.");
        }
        // sysObjects lists every schema's objects by their name alone.
        std::set<std::string> names;
        for (const std::string& held : server.objects[found]) {
            names.insert(SchemaAndName(held).second);
        }
        // "[archive].[T]" is found when T is asked for on SQL Server; on Babelfish the view holds
        // it as "t".
        return ViewShows(names, parameters.at(0));
    }
    if (StartsWith(text, "CREATE DATABASE ")) {
        at = 16;
        const std::string database = ReadIdentifier(text, at);
        // Nothing may follow the name, so a badly quoted one cannot bring a second statement
        // along.
        if (at != text.size()) {
            throw platform::Error::FromServer(102,
                                              "Incorrect syntax near '" + text.substr(at) + "'.");
        }
        // On Babelfish "sales" clashes with an existing "Sales"; SQL Server is played as telling
        // them apart.
        if (!FindDatabase(database).empty()) {
            if (babelfish) {
                throw platform::Error::FromServer(
                    kBabelfishError, "Database '" + Lower(database) +
                                         "' already exists. Choose a different database name.");
            }
            throw platform::Error::FromServer(1801, "Database '" + database + "' already exists.");
        }
        server.databases.insert(database);
        return false;
    }
    if (StartsWith(text, "CREATE TABLE ")) {
        at = 13;
        const std::string asked = ReadIdentifier(text, at);
        Expect(text, at, ".");
        // The database is already consumed, so "[Sales].[T]" means T in dbo and
        // "[Sales].[archive].[T]" means T in archive.
        const auto [schema, table] = ReadObjectName(text, at);
        Expect(text, at, " (");
        // Both products refuse a table without columns, each with its own message.
        if (text.size() == at + 1 && text[at] == ')') {
            if (babelfish) {
                throw platform::Error::FromServer(
                    kBabelfishError, "syntax error near '<EOF>' at line 1 and character position " +
                                         std::to_string(text.size()));
            }
            throw platform::Error::FromServer(102, "Incorrect syntax near ')'.");
        }
        const std::string database = FindDatabase(asked);
        if (database.empty()) {
            throw platform::Error::FromServer(2702, "Database '" + asked + "' does not exist.");
        }
        // Babelfish does not let a table be created in a database other than the current one.
        if (babelfish && Lower(database) != Lower(current)) {
            throw platform::Error::FromServer(
                kBabelfishError, "permission denied for schema " + Lower(database) + "_dbo");
        }
        // Must come before the insert below, because an object listed in a schema would itself
        // make HasSchema report that schema as present.
        NeedSchema(database, schema);
        if (HoldsInSchema(server.objects[database], schema, table)) {
            throw platform::Error::FromServer(
                platform::errors::kObjectExistsNumber,
                babelfish ? "relation \"" + Lower(table) + "\" already exists"
                          : "There is already an object named '" + table + "' in the database.");
        }
        server.objects[database].insert(Entry(schema, table));
        // Kept under the same entry as the object, so the column query finds the table by schema
        // and name. `at` is just past the opening parenthesis, where ColumnsOf starts.
        server.columns[database][Entry(schema, table)] = ColumnsOf(text.substr(at));
        return false;
    }
    if (StartsWith(text, "CREATE PROCEDURE ")) {
        at = 17;
        const auto [schema, procedure] = ReadObjectName(text, at);
        // The body after this is not read; it can be seen only in the recorded statement.
        Expect(text, at, " AS (");
        // CREATE PROCEDURE cannot name a database, so the connection has to be in the right one.
        if (catalogue_.empty()) {
            throw platform::Error(-1, "procedure created without a catalogue: it lands in master");
        }
        NeedSchema(catalogue_, schema);
        // Tables and procedures share one set of names, so a procedure cannot take the name of a
        // table in its schema.
        if (HoldsInSchema(server.objects[catalogue_], schema, procedure)) {
            throw platform::Error::FromServer(
                platform::errors::kObjectExistsNumber,
                babelfish
                    ? "Function '" + Lower(procedure) + "' already exists with the same name"
                    : "There is already an object named '" + procedure + "' in the database.");
        }
        server.objects[catalogue_].insert(Entry(schema, procedure));
        return false;
    }
    // A statement worded in a new way ends here, so it fails the test and does not pass as
    // executed.
    throw platform::Error(-1, "statement of an unknown shape: " + text);
}

}  // namespace brindle::test
