#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "generator/ResultsTable.h"
#include "generator/ResultsTableObserver.h"

namespace varnel::cli {

class CliWindowServices;

//! Writes each row of a results table to standard output as soon as it is committed, so that a
//! long run shows its progress and a cut-off run keeps what it did.
class ResultsPrinter : public ResultsTableObserver {
public:
    enum class Style {
        //! "<table>: Select=… Insert=… Update=… Delete=…" and below it, indented, a line
        //! "failed <procedure>: <description>" per failed save. The table's name is shown with
        //! platform::ShownName, so that a control character in it cannot break or cut the line.
        Text,
        //! One JSON object per row: the field names in field order, null for unwritten fields.
        JsonLines,
    };

    //! Prints the rows of `results` in `style` to `out`; `services` clears its progress line
    //! first when `out` is a terminal. `failedSaves` (may be null) names, per row, the
    //! procedures whose saves failed (GenerateScripts::FailedSaves). Registers itself with
    //! `results` until it is destroyed.
    ResultsPrinter(ResultsTable& results, Style style, std::FILE* out, CliWindowServices& services,
                   const std::vector<std::vector<std::string>>* failedSaves = nullptr);
    ~ResultsPrinter() override;
    ResultsPrinter(const ResultsPrinter&) = delete;
    ResultsPrinter& operator=(const ResultsPrinter&) = delete;

    void RowCommitted(std::size_t row) override;

    //! The text line (and error lines) of `row`; `failed` names the procedures of the errors
    //! in order (a description without a name is shown as "error: ...").
    static std::string TextOf(const ResultsTable::Row& row,
                              const std::vector<std::string>& failed = {});
    //! The JSON object of `row`, on one line without its line break.
    static std::string JsonOf(const ResultsTable::Row& row);

private:
    ResultsTable& results_;
    Style style_;
    std::FILE* out_;
    CliWindowServices& services_;
    const std::vector<std::vector<std::string>>* failedSaves_;
    bool sharesTerminal_;
};

}  // namespace varnel::cli
