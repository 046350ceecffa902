#pragma once

#include <string>
#include <string_view>

namespace varnel::live {

//! `createText` with its leading "CREATE PROCEDURE" (after any leading white space, in any letter
//! case, also written "CREATE PROC") replaced by "ALTER PROCEDURE"; nothing else changes, so a
//! "CREATE PROCEDURE" further inside the text stays as it is. Throws platform::Error when the
//! text does not begin that way.
std::string AlterProcedureText(std::string_view createText);

//! `text` (beginning "CREATE PROCEDURE" or "ALTER PROCEDURE") with the procedure name in its
//! header qualified by the schema `owner` ("" means "dbo"), so that the procedure lands in the
//! table's schema whatever the login's default schema is. A name that is qualified already is
//! left alone. Throws platform::Error when the text has no such header.
std::string QualifyProcedureName(std::string_view text, std::string_view owner);

//! "GRANT EXECUTE ON [owner].[name] TO [role]", each name quoted as a name.
std::string GrantStatement(std::string_view owner, std::string_view name, std::string_view role);

}  // namespace varnel::live
