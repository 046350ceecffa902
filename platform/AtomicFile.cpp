#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

[[noreturn]] void Fail(std::string_view what, const std::string& path, int error) {
    throw AtomicFile::FileError(what, path, error);
}

[[noreturn]] void Refuse(const std::string& path, const char* kind) {
    throw platform::Error(AtomicFile::kFileError,
                          "Cannot write '" + path + "': it is " + kind +
                              "; an output must be a regular file, a FIFO or a character device.");
}

// Every signal held in this thread while the object lives, so that a handler that removes the
// temporary files runs neither between a file's making and its recording nor while a record is
// half written; a signal that arrives meanwhile is delivered when the object goes.
class SignalsHeld {
public:
    SignalsHeld() noexcept {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// The record of the temporary files alive, which a signal handler reads: fixed slots, each with
// its own name buffer, so that reading it needs no lock and no allocation.
constexpr std::size_t kRecordedTemporaries = 32;
enum SlotState : int { kFree, kFilling, kRecorded };
struct TemporarySlot {
    std::atomic<int> state{kFree};
    char name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
TemporarySlot recordedTemporaries[kRecordedTemporaries];

// Records `name`; returns its slot, or -1 when every slot is taken or the name is too long.
int RecordTemporary(const std::string& name) noexcept {
    if (name.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t slot = 0; slot < kRecordedTemporaries; ++slot) {
        int expected = kFree;
        if (recordedTemporaries[slot].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(recordedTemporaries[slot].name, name.c_str(), name.size() + 1);
            recordedTemporaries[slot].state.store(kRecorded);
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void ForgetTemporary(int slot) noexcept {
    if (slot >= 0) {
        recordedTemporaries[slot].state.store(kFree);
    }
}

// Owns a descriptor and, until Keep, the temporary file's name, so that a failure at any step
// leaves neither an open descriptor nor a stray temporary file; while the name exists it is
// recorded for RemoveTemporaryFiles.
class TemporaryFile {
public:
    //! A temporary file beside `target`; a failure names `shown`, the path the user gave.
    TemporaryFile(const std::string& target, const std::string& shown) : name_(target + ".XXXXXX") {
        std::vector<char> pattern(name_.begin(), name_.end());
        pattern.push_back('\0');
        const SignalsHeld held;
        file_.Reset(::mkstemp(pattern.data()));
        if (file_.Get() < 0) {
            Fail("write", shown, errno);
        }
        name_.assign(pattern.data());
        slot_ = RecordTemporary(name_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        file_.Reset(-1);
        if (!kept_) {
            const SignalsHeld held;
            ::unlink(name_.c_str());
            ForgetTemporary(slot_);
        }
    }

    int Get() const noexcept { return file_.Get(); }
    const std::string& Name() const noexcept { return name_; }
    //! Closes the descriptor; returns the error of close, or 0.
    int Close() noexcept { return file_.Close(); }
    //! Renames the file to `target`; returns the error of rename, or 0. The name is then no
    //! longer the object's to remove.
    int RenameTo(const std::string& target) noexcept {
        const SignalsHeld held;
        if (::rename(name_.c_str(), target.c_str()) != 0) {
            return errno;
        }
        kept_ = true;
        ForgetTemporary(slot_);
        return 0;
    }

private:
    std::string name_;
    platform::UniqueFd file_;
    int slot_ = -1;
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
                // The thread starts with every signal held, so that the process's handlers run
                // on the threads that make and record the temporary files.
                const SignalsHeld held;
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

platform::Error AtomicFile::FileError(std::string_view what, const std::string& path, int error) {
    return platform::Error(kFileError, "Cannot " + std::string(what) + " '" + path +
                                           "': " + std::strerror(error) + ".");
}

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

namespace {

// How an output path is written.
struct Destination {
    enum class Kind {
        //! A regular file, or none yet: replaced through a temporary file beside `path`.
        Replace,
        //! A character device or a FIFO: `path` is opened and written in place.
        Stream,
        //! Standard output's own descriptor.
        StandardOutput,
    };
    Kind kind;
    //! Replace: the file that the links lead to; Stream: the path to open.
    std::string path;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsStandardOutputFile(const struct stat& file) {
    struct stat output {};
    return !S_ISCHR(file.st_mode) && ::fstat(STDOUT_FILENO, &output) == 0 && SameFile(file, output);
}

// Where Write(path, ...) puts its output; throws platform::Error for a path that cannot be one.
Destination FindDestination(const std::string& path) {
    using Kind = Destination::Kind;
    if (path == AtomicFile::kStandardOutput) {
        return {Kind::StandardOutput, path};
    }
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        if (errno != ENOENT) {
            Fail("write", path, errno);
        }
        return {Kind::Replace, AtomicFile::ResolvedPath(path)};
    }
    if (S_ISDIR(file.st_mode)) {
        Fail("write", path, EISDIR);
    }
    // Standard output is written through its own descriptor, whatever it is.
    if (IsStandardOutputFile(file)) {
        return {Kind::StandardOutput, path};
    }
    if (S_ISSOCK(file.st_mode)) {
        Refuse(path, "a socket");
    }
    if (S_ISBLK(file.st_mode)) {
        Refuse(path, "a block device");
    }
    if (!S_ISREG(file.st_mode) && !S_ISCHR(file.st_mode) && !S_ISFIFO(file.st_mode)) {
        Refuse(path, "not a file");
    }
    // As a shell's redirection: a file the user may not write is not replaced, even where its
    // folder would take a new one.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail("write", path, errno);
    }
    if (!S_ISREG(file.st_mode)) {
        return {Kind::Stream, path};
    }
    std::string target = AtomicFile::ResolvedPath(path);
    struct stat there {};
    if (::stat(target.c_str(), &there) != 0 || !SameFile(there, file)) {
        // A link that only the system can follow (an open descriptor's, /dev/fd/N of a file
        // since removed): there is no name to put a new file under.
        return {Kind::Stream, path};
    }
    return {Kind::Replace, std::move(target)};
}

// The descriptor that writes a stream destination.
int OpenStream(const Destination& destination, const std::string& shown) {
    if (destination.kind == Destination::Kind::StandardOutput) {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            Fail("write", shown, errno);
        }
        return fd;
    }
    for (;;) {
        // O_TRUNC as a shell's redirection: it empties a file reached through a descriptor's
        // link, and devices and FIFOs ignore it.
        const int fd = ::open(destination.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EINTR) {
            Fail("write", shown, errno);
        }
    }
}

}  // namespace

void AtomicFile::CheckWritable(const std::string& path) {
    const Destination destination = FindDestination(path);
    if (destination.kind == Destination::Kind::Replace) {
        // The temporary file is what Write makes first; it is removed again with the object.
        TemporaryFile probe(destination.path, path);
    }
}

bool AtomicFile::IsStandardOutput(const std::string& path) {
    if (path == kStandardOutput) {
        return true;
    }
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 && IsStandardOutputFile(file);
}

void AtomicFile::RemoveTemporaryFiles() noexcept {
    for (TemporarySlot& slot : recordedTemporaries) {
        if (slot.state.load() == kRecorded) {
            ::unlink(slot.name);
        }
    }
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
    State(const std::string& path, Destination where)
        : shown(path),
          destination(std::move(where)),
          temporary(Replaces() ? std::make_optional<TemporaryFile>(destination.path, shown)
                               : std::nullopt),
          stream(Replaces() ? -1 : OpenStream(destination, shown)),
          out(Replaces() ? temporary->Get() : stream.Get(), shown) {
        if (Replaces()) {
            sync.emplace(temporary->Get());
            out.sync_ = &*sync;
        }
    }
    bool Replaces() const noexcept { return destination.kind == Destination::Kind::Replace; }

    std::string shown;
    Destination destination;
    std::optional<TemporaryFile> temporary;
    platform::UniqueFd stream;
    std::optional<BackgroundSync> sync;
    Output out;
};

AtomicFile::Replacement::Replacement(const std::string& path)
    : state_(std::make_unique<State>(path, FindDestination(path))) {
    if (!state_->Replaces()) {
        return;
    }
    struct stat existing {};
    const mode_t mode = ::stat(state_->destination.path.c_str(), &existing) == 0
                            ? (existing.st_mode & 07777)
                            : NewFileMode();
    if (::fchmod(state_->temporary->Get(), mode) != 0) {
        Fail("write", path, errno);
    }
}

AtomicFile::Replacement::~Replacement() = default;

AtomicFile::Output& AtomicFile::Replacement::Content() noexcept {
    return state_->out;
}

void AtomicFile::Replacement::Commit() {
    State& state = *state_;
    if (!state.Replaces()) {
        state.out.Flush();
        if (const int error = state.stream.Close(); error != 0) {
            Fail("write", state.shown, error);
        }
        return;
    }
    state.out.sync_ = nullptr;
    if (const int error = state.sync->Stop(); error != 0) {
        Fail("write", state.shown, error);
    }
    state.out.Flush();
    if (::fsync(state.temporary->Get()) != 0) {
        Fail("write", state.shown, errno);
    }
    if (const int error = state.temporary->Close(); error != 0) {
        Fail("write", state.shown, error);
    }
    if (const int error = state.temporary->RenameTo(state.destination.path); error != 0) {
        Fail("write", state.shown, error);
    }
    // The rename lasts across a crash only once the directory itself is on disk; a failure here
    // leaves a complete file behind, so it is not reported.
    const int directory =
        ::open(DirectoryOf(state.destination.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

namespace {

// `bytes` as a reader would say it: "1 GiB", "64 KiB", "1000 bytes".
std::string SizeText(std::size_t bytes) {
    constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

[[noreturn]] void FailTooLong(const std::string& path, std::size_t limit) {
    throw platform::Error(AtomicFile::kFileError, "Cannot read '" + path +
                                                      "': it holds more than " + SizeText(limit) +
                                                      ", the most that is read of a file.");
}

// The content of the open file `fd`, to its end or one byte past `limit`.
std::string ReadToEnd(int fd, const std::string& path, std::size_t limit) {
    std::string content;
    // Read in place at the size the file has now; a file that grows meanwhile is read to its end.
    struct stat status {};
    std::size_t expected = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        if (static_cast<std::uintmax_t>(status.st_size) > limit) {
            FailTooLong(path, limit);
        }
        expected = static_cast<std::size_t>(status.st_size);
    }
    content.resize(expected + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == content.size()) {
            if (size > limit) {
                FailTooLong(path, limit);
            }
            content.resize(std::min(content.size() * 2, limit + 1));
        }
        const ssize_t got = ::read(fd, content.data() + size, content.size() - size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("read", path, errno);
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    content.resize(size);
    return content;
}

}  // namespace

std::string AtomicFile::Read(const std::string& path, std::size_t limit) {
    const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        Fail("read", path, errno);
    }
    try {
        return ReadToEnd(file.Get(), path, limit);
    } catch (const std::bad_alloc&) {
        Fail("read", path, ENOMEM);
    }
}

}  // namespace platform
