/*
 * Models a SQL Server's object tree, from the server through databases, tables and columns down to
 * stored procedures, on plain values that a test fills in. Procedure handles and their collection
 * refer to one ProcedureStore, where saves land and where procedure failures are arranged, so the
 * store must outlive them. A recorded call is logged before its failure check, so a call that
 * throws still appears in the log. Catalogue objects accept a null log and then stay silent, while
 * FakeServices needs a real one.
 */
#pragma once

// A small in-memory catalogue for the generator's tests. Each object records the reads and calls
// made on it in a shared log, and can be told to fail, so that the tests see the order in which
// the run and the builders reach the catalogue and what they do when it fails.

#include "generator/WindowServices.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/Database.h"
#include "generator/catalogue/Databases.h"
#include "generator/catalogue/PrimaryKey.h"
#include "generator/catalogue/SQLServer.h"
#include "generator/catalogue/StoredProcedure.h"
#include "generator/catalogue/StoredProcedures.h"
#include "generator/catalogue/Table.h"
#include "platform/Error.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fake {

//! Every read and call, in order, as "Object.Member" or "Object.Member(argument)".
using Log = std::vector<std::string>;

//! Lines joined with CR LF: expected texts stay one line per line.
inline std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    bool first = true;
    for (const auto& line : lines) {
        // The break goes in front of every line but the first, so {"a", "b"} gives a, CR LF, b
        // with nothing after it. A trailing empty entry is therefore the way to ask for a final CR
        // LF.
        if (!first) {
            text += "\r\n";
        }
        text += line;
        first = false;
    }
    return text;
}

class FakeDRIDefault : public varnel::DRIDefault {
public:
    explicit FakeDRIDefault(std::string text) : text_(std::move(text)) {}
    std::string Text() const override { return text_; }

private:
    std::string text_;
};

//! A column described by chained setters: Col("id", "int").Key().Identity().
struct Col {
    Col(std::string n, std::string t) : name(std::move(n)), type(std::move(t)) {}
    // The setters return the object itself so that they chain on a temporary. The result must be
    // copied into a Col or a vector within the same full expression, because the temporary dies at
    // its end.
    Col& Len(int l) {
        length = l;
        return *this;
    }
    Col& Num(int p, int s) {
        precision = p;
        scale = s;
        return *this;
    }
    // One key column is enough to make FakeTable create a primary key object; there is no separate
    // switch for it.
    Col& Key() {
        key = true;
        return *this;
    }
    Col& Identity() {
        identity = true;
        return *this;
    }
    Col& Default(std::string text) {
        defaultText = std::move(text);
        return *this;
    }
    Col& Computed() {
        computed = true;
        return *this;
    }
    Col& GeneratedAlways() {
        generatedAlways = true;
        return *this;
    }
    std::string name;
    std::string type;
    int length = 0;
    int precision = 0;
    int scale = 0;
    bool key = false;
    bool identity = false;
    // Left empty when no default was described; the column then still answers with a default
    // object, holding this empty text.
    std::string defaultText;
    bool computed = false;
    bool generatedAlways = false;
};

// Answers from its own copy of the Col, so changing the test's Col after construction has no
// effect. Read runs first in every getter, which is what puts the entry in the log and lets the
// read fail.
class FakeColumn : public varnel::Column {
public:
    FakeColumn(Col spec, Log* log) : spec_(std::move(spec)), log_(log) {}
    std::string Name() const override {
        Read("Name");
        return spec_.name;
    }
    bool InPrimaryKey() const override {
        Read("InPrimaryKey");
        return spec_.key;
    }
    bool Identity() const override {
        Read("Identity");
        return spec_.identity;
    }
    std::string PhysicalDatatype() const override {
        Read("PhysicalDatatype");
        return spec_.type;
    }
    std::int32_t Length() const override {
        Read("Length");
        return spec_.length;
    }
    std::int32_t NumericPrecision() const override {
        Read("NumericPrecision");
        return spec_.precision;
    }
    std::int32_t NumericScale() const override {
        Read("NumericScale");
        return spec_.scale;
    }
    std::shared_ptr<varnel::DRIDefault> DRIDefault() const override {
        Read("DRIDefault");
        // A new object for every read and never null, so code under test has to look at the text
        // to learn whether there is a default.
        return std::make_shared<FakeDRIDefault>(spec_.defaultText);
    }
    bool Computed() const override {
        Read("Computed");
        return spec_.computed;
    }
    bool GeneratedAlways() const override {
        Read("GeneratedAlways");
        return spec_.generatedAlways;
    }

    //! When set, a read of this member throws this error.
    std::string failingMember;

private:
    void Read(const char* member) const {
        if (log_ != nullptr) {
            log_->push_back("Column." + std::string(member) + "(" + spec_.name + ")");
        }
        // Compares contents, not pointers, and needs the exact member name as the getters pass it,
        // such as "PhysicalDatatype". Left unset it matches none of them, so the column reads
        // normally.
        if (failingMember == member) {
            throw platform::Error::FromServer(7, "column read failed: " + std::string(member));
        }
    }
    Col spec_;
    // Not owned, and may be null; the log has to outlive the column.
    Log* log_;
};

// Carries no data, since here only the presence of a key counts: a table without one returns a
// null pointer.
class FakePrimaryKey : public varnel::PrimaryKey {};

class FakeTable : public varnel::Table {
public:
    //! A table whose primary key exists exactly when one of its columns is a key column.
    FakeTable(std::string name, std::vector<Col> columns, Log* log = nullptr)
        : name_(std::move(name)), log_(log) {
        bool keyed = false;
        for (auto& col : columns) {
            // The flag is taken before the next line moves from col. Once true it stays true, so
            // the position of the key column and the number of key columns make no difference.
            keyed = keyed || col.key;
            // Columns share the table's log, so table and column reads appear interleaved in the
            // order they happened.
            columns_.push_back(std::make_shared<FakeColumn>(std::move(col), log));
        }
        if (keyed) {
            key_ = std::make_shared<FakePrimaryKey>();
        }
    }
    std::string Name() const override {
        Read("Name");
        return name_;
    }
    std::string Owner() const override {
        Read("Owner");
        return owner;
    }
    bool SystemObject() const override {
        Read("SystemObject");
        return system;
    }
    std::shared_ptr<varnel::PrimaryKey> PrimaryKey() const override {
        Read("PrimaryKey");
        return key_;
    }
    const std::vector<std::shared_ptr<varnel::Column>>& Columns() const override {
        Read("Columns");
        return columns_;
    }
    // The downcast holds because the constructor is the only place that fills columns_, and it
    // adds nothing but FakeColumn. It bypasses the log, so arranging a failure leaves no entry; an
    // index past the end throws std::out_of_range.
    FakeColumn& ColumnAt(std::size_t i) { return static_cast<FakeColumn&>(*columns_.at(i)); }
    //! Drops or restores the primary key, as if it were altered between reads.
    void SetKey(bool present) { key_ = present ? std::make_shared<FakePrimaryKey>() : nullptr; }

    // Tests assign this directly to move the table to another schema; only reads through Owner are
    // recorded.
    std::string owner = "dbo";
    bool system = false;
    std::string failingMember;

private:
    void Read(const char* member) const {
        if (log_ != nullptr) {
            log_->push_back("Table." + std::string(member) + "(" + name_ + ")");
        }
        if (failingMember == member) {
            throw platform::Error::FromServer(8, "table read failed: " + std::string(member));
        }
    }
    std::string name_;
    Log* log_;
    std::shared_ptr<varnel::PrimaryKey> key_;
    std::vector<std::shared_ptr<varnel::Column>> columns_;
};

//! What the fake server's procedures hold and how they answer.
struct ProcedureStore {
    struct Stored {
        std::string name;
        std::string owner;
        std::string text;
    };
    // Entries a test puts in come first, then each successful Add appends one, so an index into
    // this vector tells the save order. Growing it invalidates pointers that Find returned
    // earlier.
    std::vector<Stored> procedures;
    Log* log = nullptr;
    //! Errors to throw, by step: "Item", "Alter", "Add", "New". Each stays until cleared.
    std::map<std::string, platform::Error> failures;
    //! Names (exact) whose Add or Alter the server refuses, with the error to throw.
    std::map<std::string, platform::Error> refused;
    //! Called with the step before every "Item", "Alter", "Add", "New" and "Grant"; may throw.
    std::function<void(const std::string& step)> beforeStep;

    void Record(const std::string& entry) const {
        if (log != nullptr) {
            log->push_back(entry);
        }
    }
    // The checks run in a fixed order: the hook, then errors arranged for the step, then errors
    // arranged for the name. A hook that throws hides the other two, and an error by step hides
    // one by name.
    void MaybeFail(const std::string& step, const std::string& name) const {
        if (beforeStep) {
            beforeStep(step);
        }
        if (auto found = failures.find(step); found != failures.end()) {
            throw found->second;
        }
        // Lookups are exempt, so a refused name can still be found. Without this, a refused Alter
        // could not be reached, because the Item call before it would already throw.
        if (step != "Item") {
            if (auto found = refused.find(name); found != refused.end()) {
                throw found->second;
            }
        }
    }
    static bool SameIgnoringCase(const std::string& a, const std::string& b) {
        // The sizes must be compared first: this form of std::equal reads as many characters from
        // b as a has, and would run past the end of a shorter b.
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // tolower is undefined for negative values other than EOF, and a plain char
                   // above 127 may be negative, hence the cast.
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    }
    //! The stored procedure that the server's case-insensitive collation matches.
    Stored* Find(const std::string& name, const std::string& owner) {
        // An empty owner means dbo, so Item("x", "") and Item("x", "dbo") find the same entry,
        // while an entry of that name in schema sales is not matched.
        const auto schema = owner.empty() ? std::string("dbo") : owner;
        for (auto& p : procedures) {
            if (SameIgnoringCase(p.name, name) && SameIgnoringCase(p.owner, schema)) {
                // Points into the vector so that Alter can overwrite the entry in place; use it
                // before anything is added.
                return &p;
            }
        }
        return nullptr;
    }
};

// A handle with its own name, owner and text. The setters change the handle alone; the store
// changes only when Add copies the handle in, or when Alter looks up the matching entry and
// replaces its text.
class FakeStoredProcedure : public varnel::StoredProcedure {
public:
    FakeStoredProcedure(ProcedureStore& store, std::string name, std::string owner)
        : store_(store), name_(std::move(name)), owner_(std::move(owner)) {}
    std::string Name() const override {
        store_.Record("StoredProcedure.Name");
        return name_;
    }
    void SetName(const std::string& name) override {
        store_.Record("StoredProcedure.SetName(" + name + ")");
        name_ = name;
    }
    std::string Owner() const override { return owner_; }
    void SetOwner(const std::string& owner) override {
        store_.Record("StoredProcedure.SetOwner(" + owner + ")");
        owner_ = owner;
    }
    // Holds only what SetText gave it: a handle obtained from Item starts with an empty text, not
    // with the stored one.
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override {
        store_.Record("StoredProcedure.SetText");
        text_ = text;
    }
    void Alter(const std::string& text) override {
        store_.Record("StoredProcedure.Alter(" + name_ + ")");
        store_.MaybeFail("Alter", name_);
        // The entry is looked up again by name and owner instead of being remembered, since a kept
        // pointer would go stale when the store grows. If nothing matches, the call changes
        // nothing and raises no error.
        if (auto* stored = store_.Find(name_, owner_)) {
            stored->text = text;
        }
    }
    // Keeps no record of permissions, so the log entry and the "Grant" step of the hook are the
    // traces a test can check.
    void Grant(const std::string& role) override {
        store_.Record("StoredProcedure.Grant(" + name_ + " TO " + role + ")");
        store_.MaybeFail("Grant", name_);
    }

private:
    ProcedureStore& store_;
    std::string name_;
    std::string owner_ = "dbo";
    std::string text_;
};

class FakeStoredProcedures : public varnel::StoredProcedures {
public:
    explicit FakeStoredProcedures(ProcedureStore& store) : store_(store) {}
    std::shared_ptr<varnel::StoredProcedure> Item(const std::string& name,
                                                  const std::string& owner) override {
        // The schema is logged only when one was passed: "Item(sales.zk_Item_SELECT)" against
        // "Item(zk_Product_SELECT)". Tests rely on this to see whether the schema was asked for.
        store_.Record("StoredProcedures.Item(" + (owner.empty() ? "" : owner + ".") + name + ")");
        store_.MaybeFail("Item", name);
        auto* stored = store_.Find(name, owner);
        if (stored == nullptr) {
            // Absence is thrown, not returned as null, so to the caller a missing procedure looks
            // like any other failed lookup.
            throw platform::Error::FromServer(21770, "The name '" + name +
                                                         "' was not found in the StoredProcedures "
                                                         "collection.");
        }
        // The handle gets the name as stored, not as asked for. Asking for zk_Product_SELECT when
        // zk_product_select is stored returns the lower-case name, from which a caller can tell
        // that only the case differs.
        return std::make_shared<FakeStoredProcedure>(store_, stored->name, stored->owner);
    }
    std::shared_ptr<varnel::StoredProcedure> New() override {
        store_.Record("StoredProcedures.New");
        store_.MaybeFail("New", "");
        // The new handle has no name and belongs to dbo; the store knows nothing of it until Add.
        return std::make_shared<FakeStoredProcedure>(store_, "", "dbo");
    }
    void Add(const std::shared_ptr<varnel::StoredProcedure>& procedure) override {
        // This read is itself recorded, so "StoredProcedure.Name" stands before the Add entry in
        // the log.
        const auto name = procedure->Name();
        store_.Record("StoredProcedures.Add(" + name + ")");
        store_.MaybeFail("Add", name);
        // Arranged errors have been thrown by now, so they win over this one. The match ignores
        // case but respects the schema: the same name under another owner is accepted.
        if (store_.Find(name, procedure->Owner()) != nullptr) {
            throw platform::Error::FromServer(
                platform::errors::kObjectExistsNumber,
                "There is already an object named '" + name + "' in the database.");
        }
        // Copies the values, so later changes to the handle do not reach the store unless Alter is
        // called.
        store_.procedures.push_back({name, procedure->Owner(), procedure->Text()});
    }

private:
    ProcedureStore& store_;
};

class FakeDatabase : public varnel::Database {
public:
    FakeDatabase(std::string name, ProcedureStore& store) : name_(std::move(name)), sps_(store) {}
    std::string Name() const override { return name_; }
    const std::vector<std::shared_ptr<varnel::Table>>& Tables() override {
        if (failTables) {
            throw platform::Error::FromServer(9, "tables cannot be listed");
        }
        return tables;
    }
    varnel::StoredProcedures& StoredProcedures() override { return sps_; }
    bool HasPrincipal(const std::string& name) override {
        // An unset list accepts every name, while a list that is set but empty accepts none.
        return !principals ||
               std::any_of(principals->begin(), principals->end(),
                           [&name](const std::string& principal) {
                               return ProcedureStore::SameIgnoringCase(principal, name);
                           });
    }

    std::vector<std::shared_ptr<varnel::Table>> tables;
    bool failTables = false;
    //! The roles and users that HasPrincipal knows, matched regardless of case; unset, every
    //! name.
    std::optional<std::vector<std::string>> principals;

private:
    std::string name_;
    FakeStoredProcedures sps_;
};

class FakeDatabases : public varnel::Databases {
public:
    std::shared_ptr<varnel::Database> Item(const std::string& name) override {
        if (log != nullptr) {
            log->push_back("Databases.Item(" + name + ")");
        }
        for (const auto& db : databases) {
            // An exact comparison, unlike the one for procedures and principals: "Shop" would not
            // find "shop".
            if (db->Name() == name) {
                return db;
            }
        }
        throw platform::Error::FromServer(platform::errors::kUnknownDatabaseNumber,
                                          "Database '" + name +
                                              "' does not exist. Make sure that the name "
                                              "is entered correctly.");
    }
    std::vector<std::shared_ptr<FakeDatabase>> databases;
    Log* log = nullptr;
};

class FakeServer : public varnel::SQLServer {
public:
    void SetLoginSecure(bool secure) override {
        Record(std::string("SQLServer.SetLoginSecure(") + (secure ? "true" : "false") + ")");
        secure_ = secure;
    }
    bool LoginSecure() const override { return secure_; }
    void Connect(const std::string& serverName, const std::string& login,
                 const std::string& password) override {
        // Login and password are written out as given, so "Connect(srv,,)" shows that both were
        // empty.
        Record("SQLServer.Connect(" + serverName + "," + login + "," + password + ")");
        if (connectError) {
            throw *connectError;
        }
    }
    varnel::Databases& Databases() override { return databases; }

    FakeDatabases databases;
    std::optional<platform::Error> connectError;
    Log* log = nullptr;

private:
    void Record(const std::string& entry) {
        if (log != nullptr) {
            log->push_back(entry);
        }
    }
    bool secure_ = false;
};

//! Window services that record instead of showing, and run a hook on each DoEvents.
class FakeServices : public varnel::WindowServices {
public:
    // The log must not be null and must outlive this object, since the methods write to it without
    // a check.
    explicit FakeServices(Log* log) : log_(log) {}
    void ShowBusyCursor() override {
        log_->push_back("ShowBusyCursor");
        busy = true;
    }
    void RestoreCursor() override {
        log_->push_back("RestoreCursor");
        busy = false;
    }
    void DoEvents() override {
        log_->push_back("DoEvents");
        ++doEvents;
        // The pause is logged and counted before the hook runs, so the hook sees its own pause
        // included in doEvents.
        if (onDoEvents) {
            onDoEvents();
        }
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        log_->push_back("ShowMessage");
        // The log gets only the word ShowMessage, which fixes its place in the sequence; text and
        // caption are kept here.
        messages.push_back({text, caption});
    }
    void Beep() override { log_->push_back("Beep"); }

    struct Message {
        std::string text;
        std::string caption;
    };
    std::vector<Message> messages;
    bool busy = false;
    int doEvents = 0;
    std::function<void()> onDoEvents;

private:
    Log* log_;
};

}  // namespace fake
