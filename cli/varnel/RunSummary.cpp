/*
 * Counts a run's outcomes into a RunSummary and renders it as a sentence or as JSON. Procedure
 * counts come from the results table, refused grants from the list of failures, and the number of
 * successful grants is worked out from both.
 */
#include "cli/varnel/RunSummary.h"

#include "generator/ResultsTable.h"
#include "platform/GroupedDigits.h"

namespace varnel::cli {
namespace {

// Only a count of exactly 1 takes the singular: 0 gives "0 tables", 2000 gives "2,000 tables".
std::string Counted(std::size_t count, const char* one, const char* many) {
    return platform::GroupedDigits(count) + " " + (count == 1 ? one : many);
}

}  // namespace

RunSummary RunSummary::Of(const ResultsTable& results,
                          const std::vector<std::vector<std::string>>& failedSaves,
                          std::size_t roles, bool dryRun) {
    RunSummary summary;
    summary.dryRun = dryRun;
    summary.tables = results.RowCount();
    for (std::size_t row = 0; row < results.RowCount(); ++row) {
        for (const char* field : {"Select", "Insert", "Update", "Delete"}) {
            const auto& value = results.RowAt(row)[ResultsTable::FieldIndex(field)];
            // An unset field means that the table got no procedure of this kind, so it counts
            // nowhere.
            if (!value) {
                continue;
            }
            ++summary.procedures;
            if (*value == "Create") {
                ++summary.created;
            } else if (*value == "Alter") {
                ++summary.altered;
            } else {
                ++summary.failed;
            }
        }
    }
    for (const auto& failures : failedSaves) {
        for (const std::string& failure : failures) {
            // The failures name refused grants beside failed saves; rfind from position 0 matches
            // only at the start, which tells the grants apart.
            if (failure.rfind("GRANT ", 0) == 0) {
                ++summary.refusedGrants;
            }
        }
    }
    if (!dryRun) {
        // Each saved procedure is granted to each role: 40 created and 8 altered with 2 roles make
        // 96 sent, and 1 refusal leaves 95. The comparison keeps the unsigned subtraction from
        // wrapping below zero.
        const std::size_t sent = (summary.created + summary.altered) * roles;
        summary.grants = sent > summary.refusedGrants ? sent - summary.refusedGrants : 0;
    }
    return summary;
}

std::string RunSummary::Text() const {
    std::string text =
        Counted(tables, "table", "tables") + ", " + Counted(procedures, "procedure", "procedures") +
        ": " + platform::GroupedDigits(created) + " created, " + platform::GroupedDigits(altered) +
        " altered, " + platform::GroupedDigits(failed) + " failed; " +
        Counted(grants, "grant", "grants");
    if (refusedGrants > 0) {
        text += ", " + platform::GroupedDigits(refusedGrants) + " refused";
    }
    if (dryRun) {
        text += " (dry run: nothing was sent)";
    }
    return text;
}

// The keys keep this order in the output. `dryRun` is not among them, so a reader of the JSON
// cannot tell a dry run from these counts.
nlohmann::ordered_json RunSummary::Json() const {
    return {{"tables", tables},
            {"procedures", procedures},
            {"created", created},
            {"altered", altered},
            {"failed", failed},
            {"grants", grants},
            {"refusedGrants", refusedGrants}};
}

}  // namespace varnel::cli
