#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deploy/DeploymentObserver.h"

namespace brindle::cli {

//! brindle-cli's text mode: one line per server, in the order deployed to, with what was created
//! and what already existed, and for the server where a failure ended the run, the step that
//! failed. A failure before any server was contacted (a faulty description) gives no lines.
//!   A: created database Sales, table Sales.Customer; already existed: procedure Sales.List
//!   B: failed at: CREATE DATABASE Audit; created nothing; already existed: database Sales
class ServerLines : public DeploymentObserver {
public:
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override { failure_ = failure; }
    //! The lines for the servers given, in order (each ended by a line break): every server up
    //! to the failing one when the run failed, else all of them.
    std::string Lines(const std::vector<std::string>& servers) const;
    //! A dry run's summary of the same servers, a comment line each with how many objects of
    //! each kind it would create and how many exist already:
    //!   -- server A: would create 1 database, 1 schema, 2 tables, 1 procedure; 0 exist already
    //!   -- server B: failed at: open ...; would create nothing; 3 exist already
    std::string Summary(const std::vector<std::string>& servers) const;

private:
    struct Server {
        std::string name;
        std::vector<std::string> created;
        std::vector<std::string> existed;
        //! How many objects of each ObjectKind are in `created`.
        std::vector<std::size_t> createdOfKind;
    };
    //! Calls `line(server, seen or null, failed)` for each server that Lines reports.
    template <class Line>
    void EachServer(const std::vector<std::string>& servers, Line&& line) const;

    std::vector<Server> seen_;
    std::optional<DeploymentFailure> failure_;
};

//! Prints, in a dry run, each creation statement that would have been sent, one per line, under
//! comments that say where a deploy sends it: "-- connect to server A" at each server's first
//! object, and "-- connect to database D on server A" before the first statement of D's own
//! objects (its schemas, tables and procedures; a statement of another database's objects, or a
//! database's creation, goes on the same connection as the one before it, as in a deploy).
class DryRunPrinter : public DeploymentObserver {
public:
    explicit DryRunPrinter(std::ostream& out) : out_(out) {}
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override { lines_.RunFailed(failure); }
    //! ServerLines::Summary of what was printed.
    std::string Summary(const std::vector<std::string>& servers) const {
        return lines_.Summary(servers);
    }

private:
    std::ostream& out_;
    ServerLines lines_;
    std::optional<std::string> server_;
    std::optional<std::string> database_;
};

//! Passes everything on to `next`, with "created" read as "would be created": for a run against
//! a server that only pretends.
class PretendObserver : public DeploymentObserver {
public:
    explicit PretendObserver(DeploymentObserver& next) : next_(next) {}
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override { next_.RunFailed(failure); }

private:
    DeploymentObserver& next_;
};

//! Collects the JSON report of a run: every object with its server, kind, database, name and
//! state, the result, and on a failure the failing step and the error.
class JsonReport : public DeploymentObserver {
public:
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override;
    //! The whole report for the run's `result`.
    nlohmann::json Report(const std::string& result) const;

private:
    nlohmann::json objects_ = nlohmann::json::array();
    nlohmann::json failure_;
};

}  // namespace brindle::cli
