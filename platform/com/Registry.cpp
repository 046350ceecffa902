/*
 * Keeps a case-insensitive map of text keys and values in one JSON file. Reading parses the whole
 * file each time and nothing is cached, so a lookup sees what other processes have stored. A
 * change takes the lock first, then reads, edits, writes a temporary file and renames it over the
 * registry; that order is what keeps concurrent writers from losing entries. Readers take no lock
 * and rely on the rename alone.
 */
#include "platform/com/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/com/combase.h"

namespace platform::com {

namespace {

std::string SystemMessage(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// An open file descriptor, closed when it goes out of scope (which also drops a flock).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const noexcept { return fd_; }
    // Gives up the descriptor so that the destructor does not close it a second time; Update uses
    // this to close the file itself and check the result.
    int Release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A single write may take only part of the text, so the loop goes on from the bytes already done;
// a call interrupted by a signal is repeated.
void WriteAll(int fd, const std::string& text, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(REGDB_E_WRITEREGDB, SystemMessage("Cannot write", path, errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool Registry::KeyLess::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = platform::AsciiLower(a[i]);
        const char y = platform::AsciiLower(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    // With equal leading characters the shorter key comes first. Keys count as equal when neither
    // is less, so "CLSID" and "clsid" are one entry.
    return a.size() < b.size();
}

std::filesystem::path Registry::DefaultPath() {
    return DefaultPathFor(::geteuid());
}

std::filesystem::path Registry::DefaultPathFor(unsigned user) {
    const char* chosen = std::getenv(kPathVariable);
    // A variable that is set but empty counts as unset.
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    if (user == 0) {
        return "/var/lib/comlite/registry.json";
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG asks that a relative XDG_DATA_HOME be ignored.
    if (data != nullptr && *data == '/') {
        return std::filesystem::path(data) / "comlite" / "registry.json";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        throw Error(REGDB_E_READREGDB, "Neither COMLITE_REGISTRY nor HOME is set");
    }
    return std::filesystem::path(home) / ".local" / "share" / "comlite" / "registry.json";
}

Registry::Registry() : file_(DefaultPath()) {}

Registry::Registry(std::filesystem::path file) : file_(std::move(file)) {}

Registry::Entries Registry::Read() const {
    // The file is only ever replaced by rename, never removed, once it exists.
    std::error_code error;
    // Only a definite "not there" yields an empty registry. When the check itself fails, control
    // goes on to the open, so that an unreachable file is not taken for an empty one.
    if (!std::filesystem::exists(file_, error) && !error) {
        return {};
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        throw Error(REGDB_E_READREGDB, SystemMessage("Cannot read the registry", file_, errno));
    }
    std::stringstream text;
    text << in.rdbuf();
    Entries entries;
    try {
        const auto json = nlohmann::json::parse(text.str());
        if (!json.is_object()) {
            throw Error(REGDB_E_READREGDB, "The registry " + file_.string() + " is not an object");
        }
        for (const auto& [key, value] : json.items()) {
            // A value that is not a string throws a JSON exception here, which fails the whole
            // read. Keys that differ only in case fall together, and the later one wins.
            entries[key] = value.get<std::string>();
        }
    } catch (const nlohmann::json::exception& e) {
        throw Error(REGDB_E_READREGDB,
                    "The registry " + file_.string() + " cannot be parsed: " + e.what());
    }
    return entries;
}

std::optional<std::string> Registry::Value(std::string_view key) const {
    const Entries entries = Read();
    const auto found = entries.find(key);
    if (found == entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

void Registry::Update(const std::function<void(Entries&)>& edit) const {
    std::error_code ignored;
    if (file_.has_parent_path()) {
        // A failure here is left to show itself when the lock file cannot be opened.
        std::filesystem::create_directories(file_.parent_path(), ignored);
    }
    // The lock needs a file of its own: the rename replaces the registry file, so a lock on that
    // would stay with the old one.
    const std::filesystem::path lockPath = file_.string() + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0) {
        throw Error(REGDB_E_WRITEREGDB,
                    SystemMessage("Cannot open the lock file", lockPath, errno));
    }
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw Error(REGDB_E_WRITEREGDB, SystemMessage("Cannot lock", lockPath, errno));
        }
    }

    // Read under the lock, so that edit starts from the last stored state. edit must not call
    // Update for the same file: the second lock would wait for the first forever.
    Entries entries = Read();
    edit(entries);
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : entries) {
        json[key] = value;
    }
    const std::string text = json.dump(2) + "\n";

    // Created in the registry's own directory, because rename is atomic only within one file
    // system. mkostemp overwrites the X's in place and so needs a writable, NUL-terminated buffer.
    std::string pattern = file_.string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor temporary(::mkostemp(name.data(), O_CLOEXEC));
    if (temporary.Get() < 0) {
        throw Error(REGDB_E_WRITEREGDB, SystemMessage("Cannot create a file beside", file_, errno));
    }
    const std::filesystem::path temporaryPath(name.data());
    try {
        WriteAll(temporary.Get(), text, temporaryPath);
        // mkostemp gives access to the owner alone, so fchmod lets other users read the registry.
        // fsync comes before the rename, so that the registry's name does not come to stand for
        // data that has not reached the disk.
        if (::fchmod(temporary.Get(), 0644) != 0 || ::fsync(temporary.Get()) != 0 ||
            ::close(temporary.Release()) != 0) {
            throw Error(REGDB_E_WRITEREGDB, SystemMessage("Cannot write", temporaryPath, errno));
        }
        if (::rename(temporaryPath.c_str(), file_.c_str()) != 0) {
            throw Error(REGDB_E_WRITEREGDB, SystemMessage("Cannot replace", file_, errno));
        }
    } catch (...) {
        ::unlink(temporaryPath.c_str());
        throw;
    }
}

// key must not point into entries, as it is read again after elements have been erased.
void Registry::RemoveTree(Entries& entries, std::string_view key) {
    const std::string prefix = std::string(key) + "\\";
    for (auto it = entries.begin(); it != entries.end();) {
        const std::string_view current = it->first;
        // The backslash in the prefix keeps siblings apart: removing "Foo" takes "FOO\Bar" but
        // leaves "Foobar".
        const bool below = current.size() > prefix.size() &&
                           !KeyLess{}(current.substr(0, prefix.size()), prefix) &&
                           !KeyLess{}(prefix, current.substr(0, prefix.size()));
        const bool same = !KeyLess{}(current, key) && !KeyLess{}(key, current);
        it = (same || below) ? entries.erase(it) : std::next(it);
    }
}

}  // namespace platform::com
