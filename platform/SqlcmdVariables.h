#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// sqlcmd's environment variables, which both tools read where the user gave neither the option
// nor the tool's own variable, so that a shell set up for sqlcmd works for them as it stands.
namespace platform::sqlcmd {

//! The server, as --server takes it.
inline constexpr const char* kServer = "SQLCMDSERVER";
//! The SQL Server login, as --user takes it.
inline constexpr const char* kUser = "SQLCMDUSER";
//! The login's password, read after the tool's own password variable.
inline constexpr const char* kPassword = "SQLCMDPASSWORD";
//! The database, as --database takes it.
inline constexpr const char* kDatabase = "SQLCMDDBNAME";

//! The value of `variable`; nullopt when it is not set or set to nothing, as if it were not.
std::optional<std::string> Read(const char* variable);

//! A command line with sqlcmd's variables filled in where the user left an option out, so that
//! the option parser checks them as if typed (an option that needs --server is satisfied by
//! SQLCMDSERVER). `arguments` holds the program's name first.
class Arguments {
public:
    Arguments(int argc, const char* const* argv);

    //! True when any of `options` was typed, alone ("--server", "-S"), with "=" ("--server=x")
    //! or, for a short option, joined to its value ("-Sx").
    bool Given(std::initializer_list<std::string_view> options) const;
    //! The value typed last for the long option `option` ("--format json", "--format=json");
    //! nullopt when it was not typed. For a program that must answer before its parser has.
    std::optional<std::string> Value(std::string_view option) const;
    //! Puts `option` and the value of `variable` right after the program's name when the
    //! variable is set and none of `options` (the option's spellings) was typed; true when it
    //! did.
    bool Fill(const char* variable, const char* option,
              std::initializer_list<std::string_view> options);

    int Count() const noexcept { return static_cast<int>(pointers_.size()); }
    //! The arguments for the parser; valid while this object is unchanged.
    const char* const* Values() const noexcept { return pointers_.data(); }

private:
    void Point();
    std::vector<std::string> arguments_;
    std::vector<const char*> pointers_;
};

}  // namespace platform::sqlcmd
