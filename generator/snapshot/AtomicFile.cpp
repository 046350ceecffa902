#include "generator/snapshot/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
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

// Flushes a file to disk on a thread of its own each time a block has been written, so that the
// disk's work overlaps the work that makes the file: a disk flushes at a cost that grows with
// what is unflushed (some 35 ms for 27 MiB), and the last flush then has only a block or two left.
// The thread starts with the first request, so a small file never starts one.
class BackgroundSync {
public:
    explicit BackgroundSync(int descriptor) : descriptor_(descriptor) {}
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;
    ~BackgroundSync() { Stop(); }

    void Request() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return;
            }
            requested_ = true;
        }
        if (!thread_.joinable() && !unavailable_) {
            try {
                thread_ = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                // Without a thread the file is flushed at the end only, as by a plain fsync.
                unavailable_ = true;
                return;
            }
        }
        wake_.notify_one();
    }

    //! Waits for a flush under way and ends the thread; returns the error of a flush that failed,
    //! or 0. The error must reach the caller here: the system reports it to one flush only.
    int Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
        return error_;
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return requested_ || stopped_; });
            if (stopped_) {
                return;
            }
            requested_ = false;
            lock.unlock();
            const int error = ::fdatasync(descriptor_) == 0 ? 0 : errno;
            lock.lock();
            if (error != 0 && error_ == 0) {
                error_ = error;
            }
        }
    }

    const int descriptor_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopped_ = false;
    bool unavailable_ = false;
    int error_ = 0;
    std::thread thread_;
};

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
    if (sync_ != nullptr) {
        sync_->Request();
    }
}

void AtomicFile::Write(const std::string& path, std::string_view content) {
    Write(path, [content](Output& out) { out.WriteOut(content); });
}

struct AtomicFile::Replacement::State {
    explicit State(const std::string& path)
        : shown(path),
          target(ResolvedPath(path)),
          temporary(target, shown),
          out(temporary.Descriptor(), shown) {
        out.sync_ = &sync;
    }

    std::string shown;
    std::string target;
    TemporaryFile temporary;
    BackgroundSync sync{temporary.Descriptor()};
    Output out;
};

AtomicFile::Replacement::Replacement(const std::string& path)
    : state_(std::make_unique<State>(path)) {
    struct stat existing {};
    const mode_t mode =
        ::stat(state_->target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    if (::fchmod(state_->temporary.Descriptor(), mode) != 0) {
        Fail("write", path, errno);
    }
}

AtomicFile::Replacement::~Replacement() = default;

AtomicFile::Output& AtomicFile::Replacement::Content() noexcept {
    return state_->out;
}

void AtomicFile::Replacement::Commit() {
    State& state = *state_;
    state.out.sync_ = nullptr;
    if (const int error = state.sync.Stop(); error != 0) {
        Fail("write", state.shown, error);
    }
    state.out.Flush();
    if (::fsync(state.temporary.Descriptor()) != 0) {
        Fail("write", state.shown, errno);
    }
    if (const int error = state.temporary.Close(); error != 0) {
        Fail("write", state.shown, error);
    }
    if (::rename(state.temporary.Name().c_str(), state.target.c_str()) != 0) {
        Fail("write", state.shown, errno);
    }
    state.temporary.Keep();
    // The rename lasts across a crash only once the directory itself is on disk; a failure here
    // leaves a complete file behind, so it is not reported.
    const int directory =
        ::open(DirectoryOf(state.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

void AtomicFile::Write(const std::string& path, const std::function<void(Output&)>& produce) {
    Replacement replacement(path);
    produce(replacement.Content());
    replacement.Commit();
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
