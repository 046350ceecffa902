#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::snapshot {

//! The whole content of a file, for a reader that only looks at it. A regular file is mapped
//! from the system's cache instead of being copied into memory of the process's own, which a
//! large snapshot would fill page by page; any other file (a pipe, a device, an empty file) is
//! read as AtomicFile::Read reads it. The file must not shrink while it is mapped.
class FileText {
public:
    //! Throws platform::Error naming the path and the system's reason, as AtomicFile::Read does.
    explicit FileText(const std::string& path);
    ~FileText();
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    //! The content; valid while the object lives.
    std::string_view Text() const noexcept;

private:
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string read_;
};

}  // namespace varnel::snapshot
