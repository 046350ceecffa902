/*
 * Keeps one freetds.conf for the process, made of the text inherited from an earlier FREETDSCONF
 * and a section for each live Section object. Add and Remove change the map of sections and then
 * rewrite the whole file from it, both under mutex_. A Section points back to the instance and
 * calls Remove when destroyed. The trace file is read without the lock.
 */
#include "platform/sqlserver/PrivateFreeTdsConf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/UniqueFd.h"

namespace platform::sqlserver {
namespace {

// Takes the reason from errno, so it has to be called right after the system call that failed.
[[noreturn]] void FileFailure(const std::string& what) {
    throw platform::Error(errors::kFileError,
                          "The private freetds.conf for the certificate "
                          "check cannot be made: " +
                              what + ": " + std::strerror(errno));
}

}  // namespace

// Clearing the other's owner leaves one object to remove the section; the destructor skips a null
// owner.
PrivateFreeTdsConf::Section::Section(Section&& other) noexcept
    : owner_(other.owner_), name_(std::move(other.name_)) {
    other.owner_ = nullptr;
}

PrivateFreeTdsConf::Section::~Section() {
    if (owner_ != nullptr) {
        owner_->Remove(name_);
    }
}

// Made on the first call, by one thread even when several arrive together. If the constructor
// throws, the next call tries again.
PrivateFreeTdsConf& PrivateFreeTdsConf::Instance() {
    static PrivateFreeTdsConf conf;
    return conf;
}

PrivateFreeTdsConf::PrivateFreeTdsConf() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sqlserver-freetds-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real directory only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        FileFailure("directory " + pattern);
    }
    directory_ = pattern;
    path_ = directory_ + "/freetds.conf";
    tracePath_ = directory_ + "/trace";
    // Has to be read before the variable is pointed at the new file below. The text is taken once;
    // later edits to that file are not seen.
    if (const char* before = std::getenv("FREETDSCONF"); before != nullptr && *before != '\0') {
        std::ifstream in(before);
        std::ostringstream text;
        text << in.rdbuf();
        inherited_ = text.str();
        // Without a line end, the first section's header would run on from the last inherited
        // line.
        if (!inherited_.empty() && inherited_.back() != '\n') {
            inherited_ += '\n';
        }
    }
    const std::lock_guard held(mutex_);
    // The file is written before FREETDSCONF names it, so a failure here leaves the variable as it
    // was.
    WriteLocked();
    ::setenv("FREETDSCONF", path_.c_str(), 1);
}

PrivateFreeTdsConf::~PrivateFreeTdsConf() {
    ::unlink(path_.c_str());
    ::unlink((path_ + ".new").c_str());
    ::unlink(tracePath_.c_str());
    ::rmdir(directory_.c_str());
}

// The caller holds mutex_: the map is read here, and two writers would share the one ".new" file.
void PrivateFreeTdsConf::WriteLocked() const {
    std::string text = inherited_;
    for (const auto& [name, section] : sections_) {
        text += section;
    }
    // Written beside and renamed over, so that a connect reading it meanwhile sees it whole.
    const std::string next = path_ + ".new";
    const platform::UniqueFd file(
        ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.Get() < 0) {
        FileFailure(next);
    }
    // write may take only part of the text: if 200 of 300 bytes go out, the next round sends the
    // 100 from offset 200. An interrupted call is repeated from the same offset.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(file.Get(), text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            FileFailure(next);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::rename(next.c_str(), path_.c_str()) != 0) {
        FileFailure(path_);
    }
}

PrivateFreeTdsConf::Section PrivateFreeTdsConf::Add(const ConnectionRequest& request) {
    const std::lock_guard held(mutex_);
    // The counter keeps names apart within the process: for process 4242 the first two end in
    // "4242-0" and "4242-1".
    std::string name =
        "sqlserver-check-" + std::to_string(::getpid()) + "-" + std::to_string(next_++);
    // The right side is evaluated first, so when FreeTdsSection refuses the request the map gains
    // no entry.
    sections_[name] = FreeTdsSection(request, name, tracePath_);
    try {
        WriteLocked();
    } catch (...) {
        // No Section will exist to remove this entry, so it must not stay for later rewrites.
        sections_.erase(name);
        throw;
    }
    return Section(this, std::move(name));
}

// Runs from a destructor, so nothing may escape. After a failed write the entry is already out of
// the map, and the next rewrite that succeeds drops it from the file.
void PrivateFreeTdsConf::Remove(const std::string& name) noexcept {
    const std::lock_guard held(mutex_);
    sections_.erase(name);
    try {
        WriteLocked();
    } catch (...) {
        // The section stays in a file that is removed at exit; it holds no secret.
    }
}

// A trace file that does not exist yet counts as size 0.
std::uint64_t PrivateFreeTdsConf::TraceSize() const {
    struct stat status {};
    return ::stat(tracePath_.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size)
                                                    : 0;
}

std::string PrivateFreeTdsConf::TraceSince(std::uint64_t offset) const {
    std::ifstream in(tracePath_, std::ios::binary);
    if (!in) {
        return std::string();
    }
    // With a size of 1200 taken before a connect and 1500 after it, this returns the last 300
    // bytes. All sections share one trace, so connects that overlap can appear in each other's
    // text.
    in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace platform::sqlserver
