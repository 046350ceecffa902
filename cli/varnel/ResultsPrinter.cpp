#include "cli/varnel/ResultsPrinter.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/varnel/CliWindowServices.h"
#include "platform/JsonString.h"
#include "platform/SqlName.h"

namespace varnel::cli {

namespace {

const std::string kEntrySeparator = "\r\n\r\n";

// `text` with each line break followed by `indent`, so that a description of several lines
// stays under its heading.
std::string Indented(const std::string& text, const std::string& indent) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
        if (text[i] == '\n') {
            out += indent;
        }
    }
    return out;
}

// Appends `text` as a JSON string, escaped as the JSON library's dump escapes it. A text that is
// not UTF-8 goes through the library itself, which replaces its bad bytes.
void AppendJsonString(std::string& out, const std::string& text) {
    if (!platform::AppendJsonString(out, text, platform::JsonControlEscapes::kShort)) {
        out += nlohmann::ordered_json(text).dump(-1, ' ', false,
                                                 nlohmann::ordered_json::error_handler_t::replace);
    }
}

}  // namespace

ResultsPrinter::ResultsPrinter(ResultsTable& results, Style style, std::FILE* out,
                               CliWindowServices& services,
                               const std::vector<std::vector<std::string>>* failedSaves)
    : results_(results),
      style_(style),
      out_(out),
      services_(services),
      failedSaves_(failedSaves),
      sharesTerminal_(::isatty(::fileno(out)) == 1) {
    results_.AddObserver(this);
}

ResultsPrinter::~ResultsPrinter() {
    results_.RemoveObserver(this);
}

void ResultsPrinter::RowCommitted(std::size_t row) {
    const ResultsTable::Row& values = results_.RowAt(row);
    static const std::vector<std::string> kNoNames;
    const std::vector<std::string>& failed =
        failedSaves_ != nullptr && row < failedSaves_->size() ? (*failedSaves_)[row] : kNoNames;
    const std::string line = style_ == Style::Text ? TextOf(values, failed) : JsonOf(values);
    // Rows that go to the terminal the progress line is on must not run into it.
    if (sharesTerminal_) {
        services_.ClearProgress();
    }
    // Written at its length: a NUL in a description must not end the line early.
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

std::string ResultsPrinter::TextOf(const ResultsTable::Row& row,
                                   const std::vector<std::string>& failed) {
    const auto& fields = ResultsTable::Fields();
    const auto value = [&](std::string_view name) -> const std::optional<std::string>& {
        return row[ResultsTable::FieldIndex(name)];
    };
    // A table's name keeps its row on one line, whatever characters it holds.
    std::string out = platform::ShownName(value("TableName").value_or("")) + ":";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view name = fields[i].name;
        if (name == "TableName" || name == "Script" || name == "Error") {
            continue;
        }
        out += ' ';
        out += name;
        out += '=';
        out += row[i].value_or("-");
    }
    // Every entry of Error begins with a blank line; what lies between them is one description.
    const std::string errors = value("Error").value_or("");
    std::size_t at = 0;
    std::size_t entry = 0;
    while (at < errors.size()) {
        std::size_t next = errors.find(kEntrySeparator, at);
        if (next == std::string::npos) {
            next = errors.size();
        }
        if (next > at) {
            const std::string heading =
                entry < failed.size() ? "failed " + failed[entry] + ": " : "error: ";
            out += "\n    " + heading + Indented(errors.substr(at, next - at), "    ");
            ++entry;
        }
        at = next + (next < errors.size() ? kEntrySeparator.size() : 0);
    }
    return out;
}

std::string ResultsPrinter::JsonOf(const ResultsTable::Row& row) {
    // Written by hand, since a JSON document per row cost as much as making its procedures; the
    // text is the library's compact form all the same.
    const auto& fields = ResultsTable::Fields();
    std::size_t size = 2;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        size += fields[i].name.size() + 8 + (row[i] ? row[i]->size() + row[i]->size() / 8 : 0);
    }
    std::string out;
    out.reserve(size);
    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += '"';
        out += fields[i].name;
        out += "\":";
        if (row[i]) {
            AppendJsonString(out, *row[i]);
        } else {
            out += "null";
        }
    }
    out += '}';
    return out;
}

}  // namespace varnel::cli
