#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

class Table;

//! What optimistic concurrency by rowversion adds to the update and delete procedures of a table
//! with a rowversion column: the value that the caller read, "@ORIGINAL_<column>", must still be
//! the row's, or no row is changed and the procedure raises kStaleRowMessage with severity 16.
//! The update hands the row's new value back in the output parameter named after the column, so
//! that the caller can update again. The changed row's value is caught by OUTPUT ... INTO a table
//! variable, which the server allows on a table with triggers too, where a plain OUTPUT is refused.
class RowVersionCheck {
public:
    //! The check for `table`, or nullopt when it has no rowversion column (a table has at most
    //! one). Catalogue errors pass up unchanged.
    static std::optional<RowVersionCheck> Of(const Table& table);

    //! What the caller is told when the row changed or was deleted since it was read.
    static constexpr std::string_view kStaleRowMessage =
        "The row was changed or deleted since it was read.";

    //! How a rowversion value is declared in a parameter or a table variable. A timestamp column
    //! in a table variable would make a value of its own, and Babelfish refuses a timestamp
    //! parameter.
    static constexpr std::string_view kValueType = "binary(8)";

    //! Appends to `parameters` (joined by ",\r\n") the old-value parameter line,
    //! "\t@ORIGINAL_<column>\tbinary(8)", unless the column is in the key, which gives it an
    //! old-key parameter already; and with `newValue`, the output parameter line of the new value,
    //! "\t@<column>\tbinary(8) out".
    void AppendParameters(std::string& parameters, bool newValue) const;
    //! The condition to add to the key's, " AND\r\n\t<column> = @ORIGINAL_<column>"; "" when the
    //! column is in the key, whose conditions hold it.
    std::string Condition() const;
    //! "DECLARE @row TABLE (<column> binary(8))\r\n", the table variable that catches the value.
    std::string Declaration() const;
    //! "OUTPUT <row>.<column> INTO @row\r\n", `row` being "inserted" or "deleted".
    std::string Output(std::string_view row) const;
    //! "\r\nIF NOT EXISTS (SELECT * FROM @row)\r\n\tRAISERROR (N'...', 16, 1)", without a line end.
    std::string StaleRowError() const;
    //! "\r\nELSE\r\n\tSELECT @<column> = <column> FROM @row", without a line end.
    std::string NewValue() const;

private:
    RowVersionCheck() = default;

    std::string reference_;
    std::string original_;
    std::string newValue_;
    std::string variable_;
    bool inKey_ = false;
};

}  // namespace varnel
