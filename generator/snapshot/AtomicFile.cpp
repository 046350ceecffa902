#include "generator/snapshot/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace varnel::snapshot {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw platform::Error(AtomicFile::kFileError,
                          "Cannot " + what + " '" + path + "': " + std::strerror(error) + ".");
}

// Owns a descriptor and, until Keep, the temporary file's name, so that a failure at any step
// leaves neither an open descriptor nor a stray temporary file.
class TemporaryFile {
public:
    //! A temporary file beside `target`; a failure names `shown`, the path the user gave.
    TemporaryFile(const std::string& target, const std::string& shown) : name_(target + ".XXXXXX") {
        std::vector<char> pattern(name_.begin(), name_.end());
        pattern.push_back('\0');
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            Fail("write", shown, errno);
        }
        name_.assign(pattern.data());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            ::unlink(name_.c_str());
        }
    }

    int Descriptor() const noexcept { return fd_; }
    const std::string& Name() const noexcept { return name_; }
    //! Closes the descriptor; returns the error of close, or 0.
    int Close() noexcept {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    void Keep() noexcept { kept_ = true; }

private:
    std::string name_;
    int fd_ = -1;
    bool kept_ = false;
};

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string AtomicFile::ResolvedPath(const std::string& path) {
    std::string current = path;
    // As many links as the system itself follows before it gives up (ELOOP).
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link {};
        if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return current;
        }
        std::vector<char> target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) +
                                 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            return current;
        }
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.empty()) {
            return current;
        }
        current = next.front() == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    Fail("write", path, ELOOP);
}

void AtomicFile::CheckWritable(const std::string& path) {
    const std::string target = ResolvedPath(path);
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        Fail("write", path, EISDIR);
    }
    // The temporary file is what Write makes first; it is removed again with the object.
    TemporaryFile probe(target, path);
}

void AtomicFile::Write(const std::string& path, std::string_view content) {
    const std::string target = ResolvedPath(path);
    TemporaryFile temporary(target, path);
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    if (::fchmod(temporary.Descriptor(), mode) != 0) {
        Fail("write", path, errno);
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(temporary.Descriptor(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("write", path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(temporary.Descriptor()) != 0) {
        Fail("write", path, errno);
    }
    if (const int error = temporary.Close(); error != 0) {
        Fail("write", path, error);
    }
    if (::rename(temporary.Name().c_str(), target.c_str()) != 0) {
        Fail("write", path, errno);
    }
    temporary.Keep();
    // The rename lasts across a crash only once the directory itself is on disk; a failure here
    // leaves a complete file behind, so it is not reported.
    const int directory = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

std::string AtomicFile::Read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("read", path, errno);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            Fail("read", path, error);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

}  // namespace varnel::snapshot
