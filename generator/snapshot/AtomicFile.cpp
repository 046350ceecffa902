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

namespace {

// Write's unit: large enough that the system calls cost nothing beside the text.
constexpr std::size_t kBlock = 1 << 20;

}  // namespace

AtomicFile::Output::Output(int descriptor, const std::string& shown)
    : descriptor_(descriptor), shown_(shown) {}

void AtomicFile::Output::Append(std::string_view text) {
    if (pending_.size() + text.size() < kBlock) {
        pending_.append(text);
        return;
    }
    Flush();
    if (text.size() >= kBlock) {
        WriteOut(text);
    } else {
        pending_.append(text);
    }
}

void AtomicFile::Output::Spill() {
    if (pending_.size() >= kBlock) {
        Flush();
    }
}

void AtomicFile::Output::Flush() {
    WriteOut(pending_);
    pending_.clear();
}

void AtomicFile::Output::WriteOut(std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("write", shown_, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::Write(const std::string& path, std::string_view content) {
    Write(path, [content](Output& out) { out.WriteOut(content); });
}

void AtomicFile::Write(const std::string& path, const std::function<void(Output&)>& produce) {
    const std::string target = ResolvedPath(path);
    TemporaryFile temporary(target, path);
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    if (::fchmod(temporary.Descriptor(), mode) != 0) {
        Fail("write", path, errno);
    }
    {
        Output out(temporary.Descriptor(), path);
        produce(out);
        out.Flush();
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
    // Read in place at the size the file has now; a file that grows meanwhile is read to its end.
    struct stat status {};
    std::size_t expected = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        expected = static_cast<std::size_t>(status.st_size);
    }
    content.resize(expected + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == content.size()) {
            content.resize(content.size() * 2);
        }
        const ssize_t got = ::read(fd, content.data() + size, content.size() - size);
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
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    content.resize(size);
    return content;
}

}  // namespace varnel::snapshot
