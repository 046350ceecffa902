#pragma once

#include <optional>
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

    //! A table or procedure name that names its schema: "schema.object".
    struct SchemaName {
        std::string schema;
        std::string object;
        //! "[schema].[object]", as a creation statement names it.
        std::string Written() const;
    };
    //! The two parts of `name` when it is two regular identifiers (IsRegular) joined by one dot;
    //! nullopt for every other name, which stays one name as written.
    static std::optional<SchemaName> Qualified(const std::string& name);
};

}  // namespace brindle
