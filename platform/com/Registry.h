#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {

//! The class registry of the COM runtime layer: a flat map of keys such as
//! "CLSID\{...}\InprocServer32" to text values, kept in one JSON file. Keys compare without regard
//! to case, as registry keys do. Every change is atomic: it is made under an exclusive lock on a
//! lock file beside the registry and written to a temporary file that then replaces the registry,
//! so concurrent registrations never lose each other's entries and a reader never sees half a
//! file.
class Registry {
public:
    //! Orders keys without regard to ASCII case.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Entries = std::map<std::string, std::string, KeyLess>;

    //! The environment variable that names the registry file, overriding the default location.
    static constexpr const char* kPathVariable = "COMLITE_REGISTRY";

    //! The registry file of this process: the file that COMLITE_REGISTRY names when set and not
    //! empty; else /var/lib/comlite/registry.json for root; else
    //! $XDG_DATA_HOME/comlite/registry.json, with ~/.local/share when XDG_DATA_HOME is unset.
    static std::filesystem::path DefaultPath();
    //! DefaultPath as it is for the effective user id `user`.
    static std::filesystem::path DefaultPathFor(unsigned user);

    //! The registry at DefaultPath().
    Registry();
    //! The registry kept in `file` (created on the first change).
    explicit Registry(std::filesystem::path file);

    //! The registry file.
    const std::filesystem::path& File() const noexcept { return file_; }

    //! Every entry; empty when the file does not exist yet. Throws platform::Error
    //! (REGDB_E_READREGDB) when the file cannot be read or is not a registry.
    Entries Read() const;
    //! The value of `key`, or nothing. Throws as Read.
    std::optional<std::string> Value(std::string_view key) const;
    //! Applies `edit` to the current entries and stores the result atomically. Throws
    //! platform::Error (REGDB_E_WRITEREGDB) when the registry cannot be locked or written, and
    //! lets any exception of `edit` pass with the registry unchanged.
    void Update(const std::function<void(Entries&)>& edit) const;

    //! Removes `key` and every key below it ("key\..."), and nothing else.
    static void RemoveTree(Entries& entries, std::string_view key);

private:
    std::filesystem::path file_;
};

}  // namespace platform::com
