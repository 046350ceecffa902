#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindle {

//! The kind of object that a description file asks for.
//! A schema is one that a table or procedure of two parts names and the database lacks; the run
//! creates it before the first object in it.
enum class ObjectKind { Database, Table, Procedure, Schema };

//! What became of one object on one server.
enum class ObjectOutcome {
    Existed,      //!< its existence query found it; nothing was sent
    Created,      //!< its creation statement ran
    WouldCreate,  //!< dry run: missing, and its creation statement was not sent
};

//! How a table's column on the server differs from the file's Field of that name.
struct ColumnDifference {
    enum class Kind {
        Missing,      //!< the file has the column, the table does not
        Extra,        //!< the table has a column that the file does not
        Type,         //!< another data type
        Length,       //!< the same type of another length (or precision and scale)
        Nullability,  //!< NULL on one side, NOT NULL on the other
    };
    Kind kind;
    //! The column's name: the file's spelling, or the server's for an extra column.
    std::string column;
    //! What the server has and what the file says ("varchar", "50", "NOT NULL"); empty where the
    //! kind says it all (Missing, Extra).
    std::string server;
    std::string file;
};

//! One object of the description file on one server, as the run left it.
struct DeployedObject {
    std::string server;
    ObjectKind kind;
    //! The database name as the file gives it (for a database, its own name).
    std::string database;
    //! The object's name as the file gives it (for a schema, the first part of the name).
    std::string name;
    ObjectOutcome outcome;
    //! The creation statement that was, or in a dry run would have been, sent.
    std::string statement;
    //! For an existing table in a run that compares columns: how it differs from the file.
    std::vector<ColumnDifference> differences = {};
};

//! The failure that ended a run.
struct DeploymentFailure {
    //! The server being worked on; empty when none was reached yet.
    std::string server;
    //! The statement or step that failed; a connection string is shown without its password.
    std::string step;
    //! The failure's description: the call's result.
    std::string description;
    //! The error's number (platform::Error::Number); errors::kUnspecifiedFailure for a failure
    //! that carried none.
    std::int32_t number = 0;
};

//! Told about every object as the run settles it and about the failure that ends a run, for
//! reports; the run's result does not depend on it.
class DeploymentObserver {
public:
    virtual ~DeploymentObserver() = default;
    //! Called once per object and server, right after its outcome is known.
    virtual void ObjectSettled(const DeployedObject& object) = 0;
    //! Called once when a failure ends the run, before the run returns its description.
    virtual void RunFailed(const DeploymentFailure& failure) = 0;
};

//! Text of an object kind, as reports show it: "database", "table", "procedure", "schema".
const char* KindText(ObjectKind kind);
//! Text of an outcome, as reports show it: "existed", "created", "would be created".
const char* OutcomeText(ObjectOutcome outcome);
//! Text of a column difference kind, as reports show it: "missing", "extra", "type", "length",
//! "nullability".
const char* DifferenceText(ColumnDifference::Kind kind);
//! A difference as a report line shows it, e.g. "column Name: length 40, the file says 50".
std::string Described(const ColumnDifference& difference);

}  // namespace brindle
