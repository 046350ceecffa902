#pragma once

#include <string>
#include <string_view>

namespace varnel::live {

//! True when a database collation compares names with letter case counting: a name with a "CS"
//! part (Latin1_General_CS_AS) or a binary one (Latin1_General_BIN, Latin1_General_BIN2). Parts
//! are read in any letter case; an empty (unknown) collation is taken as case-insensitive, the
//! server's default.
bool IsCaseSensitiveCollation(std::string_view collation);

//! True when the UTF-8 names `a` and `b` are the same name under the case rule: exactly equal,
//! or, when not `caseSensitive`, equal once each letter is folded (non-ASCII letters included).
bool SameName(std::string_view a, std::string_view b, bool caseSensitive);

//! `name` with every letter folded as SameName folds it: two names are the same name
//! regardless of case exactly when their folded forms are equal. For keys of in-memory joins.
std::string FoldedName(std::string_view name);

}  // namespace varnel::live
