#pragma once

#include <string>

namespace brindle {

//! How a name from the description file is written into a statement. Names are data, so a name
//! must never change what a statement does.
class SqlIdentifier {
public:
    //! `name` as written in a statement: platform::WrittenName under platform::kDescriptionNames,
    //! so as it is when it is a regular identifier in ASCII (a letter or '_' first, then letters,
    //! digits, '_', '@', '#', '$') that is no reserved word, or already a delimited identifier
    //! ("[...]" with every inner ']' doubled); otherwise enclosed in brackets with ']' doubled.
    static std::string Written(const std::string& name);
    //! The name itself, as the server's catalogue stores it: a delimited identifier loses its
    //! brackets and its doubled ']'; any other name is returned as it is.
    static std::string Plain(const std::string& name);
    //! True when `name` is a regular identifier (see Written).
    static bool IsRegular(const std::string& name);
    //! True when `name` is a delimited identifier (see Written).
    static bool IsDelimited(const std::string& name);
};

}  // namespace brindle
