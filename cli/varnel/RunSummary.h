#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnel {
class ResultsTable;
}

namespace varnel::cli {

//! What a varnel-cli run did, counted from its results table, for the closing summary.
struct RunSummary {
    std::size_t tables = 0;
    //! Procedures scripted: each Create, Alter or Failed outcome.
    std::size_t procedures = 0;
    std::size_t created = 0;
    std::size_t altered = 0;
    std::size_t failed = 0;
    //! GRANT EXECUTE statements that succeeded, and those the server refused.
    std::size_t grants = 0;
    std::size_t refusedGrants = 0;
    //! A dry run: the outcomes are what the saves would have been, and no grant was sent.
    bool dryRun = false;

    //! Counts the committed rows of `results`; `failedSaves` as GenerateScripts::FailedSaves
    //! gives it, `roles` the number of --grant roles (each saved procedure gets one grant each).
    static RunSummary Of(const ResultsTable& results,
                         const std::vector<std::vector<std::string>>& failedSaves,
                         std::size_t roles, bool dryRun);

    //! "12 tables, 48 procedures: 40 created, 8 altered, 0 failed; 3 grants", with ", 1 refused"
    //! after the grants when a grant failed, and " (dry run: nothing was sent)" in a dry run.
    std::string Text() const;
    //! {"tables", "procedures", "created", "altered", "failed", "grants", "refusedGrants"}.
    nlohmann::ordered_json Json() const;
};

}  // namespace varnel::cli
