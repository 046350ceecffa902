#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

//! A new directory of its own under the system's temporary directory, for one test's files, and
//! removed with all it holds when the object goes. Throws std::runtime_error when it cannot be
//! made.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "varnel-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory from " + pattern);
        }
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    //! The path of `name` in the directory, as text.
    std::string File(std::string_view name) const { return (path_ / name).string(); }
    //! How many entries the directory holds now.
    std::ptrdiff_t Entries() const {
        return std::distance(std::filesystem::directory_iterator(path_),
                             std::filesystem::directory_iterator());
    }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
