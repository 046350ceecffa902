#pragma once

#include <string>
#include <string_view>

namespace varnel {

class Column;

//! The two text helpers that the builders and the run share; every other helper sits beside the
//! code that uses it (TextJoining, ColumnChecks, ParameterNames, KeyTexts, QualifiedName,
//! BuilderTable).
namespace Module1 {

//! The column's type as a parameter declaration needs it: "numeric(9,2)", "varchar(50)",
//! "nvarchar(max)" for a length of -1, or the catalogue's type name unchanged ("int", "Numeric").
//! Catalogue errors pass up unchanged.
std::string ColumnDataType(const Column& column);

//! `name` between square brackets, with every "]" inside written twice: "a]b" gives "[a]]b]".
std::string BracketName(std::string_view name);

}  // namespace Module1

}  // namespace varnel
