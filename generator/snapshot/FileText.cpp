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
        const auto size = static_cast<std::size_t>(status.st_size);
        // Mapped whole at once, so that reading it takes no page fault of its own.
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.Get(), 0);
        if (mapping != MAP_FAILED) {
            mapping_ = mapping;
            mappedSize_ = size;
            return;
        }
    }
    // From the same descriptor: a pipe opened twice would lose what its writer sent meanwhile.
    read_ = AtomicFile::ReadFrom(fd.Get(), path);
}

FileText::~FileText() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappedSize_);
    }
}

std::string_view FileText::Text() const noexcept {
    if (mapping_ != nullptr) {
        return {static_cast<const char*>(mapping_), mappedSize_};
    }
    return read_;
}

}  // namespace varnel::snapshot
