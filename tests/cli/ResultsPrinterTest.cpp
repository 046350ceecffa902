// The JSON Lines form of a results row, held to the JSON library's own compact form of the same
// object: escapes, control characters, text beyond ASCII and text that is not UTF-8 at all. The
// text form keeps a row on its lines whatever its names hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/varnel/CliWindowServices.h"
#include "cli/varnel/ResultsPrinter.h"
#include "generator/ResultsTable.h"

namespace {

using varnel::ResultsTable;
using namespace std::string_literals;

std::string LibraryForm(const ResultsTable::Row& row) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    const auto& fields = ResultsTable::Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        object[std::string(fields[i].name)] =
            row[i] ? nlohmann::ordered_json(*row[i]) : nlohmann::ordered_json(nullptr);
    }
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(ResultsPrinter, JsonLineIsTheLibrarysCompactForm) {
    const std::string texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "CREATE PROCEDURE [zk_T_SELECT]\r\n\t@id\tint\r\nAS\r\n",
        "nul \0 bell \a backspace \b form feed \f vertical tab \v escape \x1b del \x7f"s,
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "cut \xC3",
        "stray \x80 byte",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        "beyond \xF4\x90\x80\x80",
        // Escapes and good text beyond ASCII before the bad byte, which the text is then
        // written again for.
        "tab\t\"\xC3\xA9\x01 then \xFF",
        "\xE2\x82",
    };
    for (const std::string& text : texts) {
        ResultsTable::Row row;
        row[0] = "T";
        row[1] = "Create";
        row[5] = text;
        row[6] = text + text;
        EXPECT_EQ(varnel::cli::ResultsPrinter::JsonOf(row), LibraryForm(row)) << text;
    }
    EXPECT_EQ(varnel::cli::ResultsPrinter::JsonOf(ResultsTable::Row{}),
              LibraryForm(ResultsTable::Row{}));
}

TEST(ResultsPrinter, TextLineShowsATableNameOnOneLineAndANulCutsNothing) {
    ResultsTable results;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        varnel::cli::CliWindowServices services(out, false);
        varnel::cli::ResultsPrinter printer(results, varnel::cli::ResultsPrinter::Style::Text, out,
                                            services);
        results.AddNew();
        results.SetField("TableName", "a\r\nGO\r\n\0b\\"s);
        results.SetField("Select", "Failed");
        results.SetField("Error", "\r\n\r\nwhy \0 and after"s);
        results.Update();
    }
    std::rewind(out);
    std::string written;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        written += static_cast<char>(c);
    }
    std::fclose(out);
    EXPECT_EQ(written,
              "a\\u000D\\u000AGO\\u000D\\u000A\\u0000b\\\\: Select=Failed Insert=- Update=- "
              "Delete=-\n    error: why \0 and after\n"s);
}

}  // namespace
