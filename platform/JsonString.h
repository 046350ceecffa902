#pragma once

#include <string>
#include <string_view>

// JSON string literals written by hand, for outputs that hold too many strings to make a JSON
// value for each one.
namespace platform {

//! How the control characters that JSON gives short escapes besides \n, \r and \t are written.
enum class JsonControlEscapes {
    kShort,    //!< `\b` and `\f`, as the JSON library's dump writes them
    kUnicode,  //!< `\u0008` and `\u000c`, as saved snapshots have always held them
};

//! Appends `text` to `out` as a quoted JSON string: `"` and `\` escaped, \n, \r and \t as short
//! escapes, the other control characters as `\u00xx` (lower-case hex) unless `escapes` gives
//! them short forms, and every other character as it stands. Returns false, with `out` left as it
//! was, when `text` is not valid UTF-8 (the caller decides whether to refuse or replace).
bool AppendJsonString(std::string& out, std::string_view text, JsonControlEscapes escapes);

}  // namespace platform
