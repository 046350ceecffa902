#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace varnel {

//! Appends `pieces` to `text`, one after the other.
void Append(std::string& text, std::initializer_list<std::string_view> pieces);

//! Appends `item` to `list`, with `separator` before it unless the list is still empty.
void AppendItem(std::string& list, std::string_view separator, std::string_view item);

//! As above, for an item made of `pieces`, which are appended one after the other without a
//! text of their own in between.
void AppendItem(std::string& list, std::string_view separator,
                std::initializer_list<std::string_view> pieces);

}  // namespace varnel
