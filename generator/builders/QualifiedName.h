#pragma once

#include <string>
#include <string_view>

namespace varnel {

//! True for the schema in which names need no owner: "dbo", or "" where the catalogue gives none.
bool IsDefaultOwner(std::string_view owner);

//! `name` as referenced in statements of a table or procedure owned by `owner`: "[name]" for the
//! default owner, otherwise "[owner].[name]".
std::string QualifiedName(std::string_view owner, std::string_view name);

}  // namespace varnel
