#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class Column;
class Table;

//! "@" followed by `name`, every character that a parameter name cannot hold replaced by "_":
//! "Order Date" gives "@Order_Date". Distinct names may meet in one parameter name.
std::string ParameterName(std::string_view name);

//! How a column is named in a column list, set list or condition: platform::WrittenName under
//! platform::kColumnNames, so bracketed unless it is a regular identifier of any script (also
//! with a leading "#") that is no reserved word.
std::string ColumnReference(std::string_view name);

//! The parameter names of one table's procedures, unique within every procedure. Each column's
//! name is ParameterName of it, and each key column's old-key name that of "ORIGINAL_"
//! and its name, unless that name is already another parameter's (letter case aside, as the
//! server compares variable names on a default install): then the later one, in the order of the
//! columns and after them the old-key names, gains "_2", "_3", ..., the first suffix that no other
//! parameter has. Names that meet no other keep their form, and a column has the same name in all
//! four procedures.
class ParameterNames {
public:
    //! The names for `table`'s columns as they are now. Catalogue errors pass up unchanged.
    explicit ParameterNames(const Table& table);

    //! The names for `table`, as the constructor gives them, kept from the last call while the
    //! table has the same column objects (and each of them lives): the four builders of a table
    //! ask for them several times each, and a column's reads give the same answer for the length
    //! of a run. One set is kept per thread.
    static const ParameterNames& Of(const Table& table);

    //! ColumnReference of column `index`'s name.
    const std::string& Reference(std::size_t index) const { return references_.at(index); }
    //! Module1::ColumnDataType of column `index`, which is `column`: read the first time a
    //! procedure asks for it, as each column's type was read before it was kept.
    const std::string& Type(std::size_t index, const varnel::Column& column) const;

    //! IsWritable (ColumnChecks) of column `index`, which is `column`: read the first time a
    //! procedure asks for it, as Type is.
    bool Writable(std::size_t index, const varnel::Column& column) const;

    //! The parameter of column `index` (catalogue order), "@" included.
    const std::string& Column(std::size_t index) const { return columns_.at(index); }
    //! The old-key parameter of column `index`, "@" included; "" for a column outside the key.
    const std::string& Original(std::size_t index) const { return originals_.at(index); }

    //! ParameterName of `wanted`, for a parameter or variable that a procedure adds to
    //! the columns' ones (an old rowversion, a table variable): when that is already a name above,
    //! or one of `others` (letter case aside), it gains "_2", "_3", ..., the first suffix that none
    //! has. The names above never change for it.
    std::string FreeName(std::string_view wanted,
                         std::initializer_list<std::string_view> others = {}) const;

private:
    std::vector<std::string> columns_;
    std::vector<std::string> originals_;
    std::vector<std::string> references_;
    mutable std::vector<std::optional<std::string>> types_;
    mutable std::vector<std::optional<bool>> writable_;
};

}  // namespace varnel
