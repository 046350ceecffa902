#include "generator/snapshot/FileText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "generator/snapshot/AtomicFile.h"
#include "platform/UniqueFd.h"

namespace varnel::snapshot {

FileText::FileText(const std::string& path) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        // Read fails there with the message of any other read.
        read_ = AtomicFile::Read(path);
        return;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        // One byte more than the file has, to see whether it grew since.
        const auto capacity = static_cast<std::size_t>(status.st_size) + 1;
        void* buffer =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (buffer != MAP_FAILED) {
            buffer_ = buffer;
            capacity_ = capacity;
            // A hint only: without huge pages the read faults page by page, as a string's would.
            ::madvise(buffer, capacity, MADV_HUGEPAGE);
            try {
                size_ = AtomicFile::ReadInto(fd.Get(), path, static_cast<char*>(buffer), capacity);
                if (size_ < capacity) {
                    return;
                }
                // It grew: the rest is read on from here, after what is in.
                read_.assign(static_cast<const char*>(buffer), size_);
                read_ += AtomicFile::ReadFrom(fd.Get(), path);
            } catch (...) {
                Release();
                throw;
            }
            Release();
            return;
        }
    }
    // From the same descriptor: a pipe opened twice would lose what its writer sent meanwhile.
    read_ = AtomicFile::ReadFrom(fd.Get(), path);
}

FileText::~FileText() {
    Release();
}

void FileText::Release() noexcept {
    if (buffer_ != nullptr) {
        ::munmap(buffer_, capacity_);
        buffer_ = nullptr;
        capacity_ = 0;
        size_ = 0;
    }
}

std::string_view FileText::Text() const noexcept {
    if (buffer_ != nullptr) {
        return {static_cast<const char*>(buffer_), size_};
    }
    return read_;
}

}  // namespace varnel::snapshot
