#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::snapshot {

//! Why `text` cannot stand as a column's default in a generated procedure, or nothing when it
//! can. It can when it is one parenthesised expression, as the server stores a default: its
//! parentheses, strings ('…' with '' inside, N'…') and quoted names ([…] with ]] inside, "…"
//! with "" inside) balance, nothing but white space follows its closing parenthesis, it holds no
//! comment, and no line of it could be taken for a batch separator (GO, optionally with a
//! count). The empty text (no default) is not checked here. Throws nothing but std::bad_alloc.
std::optional<std::string> CheckDefaultExpression(std::string_view text);

}  // namespace varnel::snapshot
