#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace varnel {

class Column;
class Table;

//! The text helpers that the builders and the run share.
namespace Module1 {

//! The column's type as a parameter declaration needs it: "numeric(9,2)", "varchar(50)",
//! "nvarchar(max)" for a length of -1, or the catalogue's type name unchanged ("int", "Numeric").
//! Catalogue errors pass up unchanged.
std::string ColumnDataType(const Column& column);

//! `name` between square brackets, with every "]" inside written twice: "a]b" gives "[a]]b]".
std::string BracketName(std::string_view name);

//! How a column is named in a column list, set list or condition: platform::WrittenName under
//! platform::kColumnNames, so bracketed unless it is a regular identifier of any script (also
//! with a leading "#") that is no reserved word.
std::string ColumnReference(std::string_view name);

//! "@" followed by `name`, every character that a parameter name cannot hold replaced by "_":
//! "Order Date" gives "@Order_Date". Distinct names may meet in one parameter name.
std::string ParameterName(std::string_view name);

//! One parameter line: "\t" & ParameterName(column name) & "\t" & ColumnDataType(column).
std::string ParameterLine(const Column& column);

//! One parameter line with the given parameter name: "\t" & name & "\t" & ColumnDataType(column).
std::string ParameterLine(std::string_view parameterName, const Column& column);

//! True for the type name of a rowversion column, "timestamp" (or "rowversion"), in any case.
bool IsRowVersionType(std::string_view type);

//! True when a statement may give the column a value: false for computed, rowversion and
//! GENERATED ALWAYS columns, which the server fills itself and refuses values for (errors 271,
//! 273 and 13536). Identity columns count as writable; the builders treat them on their own.
bool IsWritable(const Column& column);

//! True for the schema in which names need no owner: "dbo", or "" where the catalogue gives none.
bool IsDefaultOwner(std::string_view owner);

//! `name` as referenced in statements of a table or procedure owned by `owner`: "[name]" for the
//! default owner, otherwise "[owner].[name]".
std::string QualifiedName(std::string_view owner, std::string_view name);

//! A builder's procedure name: `prefix`, the name of `table` and `suffix` ("_SELECT" and so
//! on), made at its size.
std::string ProcedureNameOf(std::string_view prefix, const Table& table, std::string_view suffix);

//! Appends `pieces` to `text`, one after the other.
void Append(std::string& text, std::initializer_list<std::string_view> pieces);

//! Appends `item` to `list`, with `separator` before it unless the list is still empty.
void AppendItem(std::string& list, std::string_view separator, std::string_view item);

//! As above, for an item made of `pieces`, which are appended one after the other without a
//! text of their own in between.
void AppendItem(std::string& list, std::string_view separator,
                std::initializer_list<std::string_view> pieces);

//! One parameter line for each key column of `table`, in column order, joined by ",\r\n"; the
//! names are the table's ParameterNames.
std::string KeyParameters(const Table& table);

//! The key condition list of `table`: "\t" & column & " = " & the column's parameter (its
//! old-key parameter when `original`) for each key column, in column order, joined by " AND\r\n".
std::string KeyConditions(const Table& table, bool original = false);

//! The table a builder was given. Throws platform::Error when none was assigned yet.
const Table& AssignedTable(const std::shared_ptr<Table>& table);

}  // namespace Module1

}  // namespace varnel
