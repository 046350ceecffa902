#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::snapshot {

//! The whole content of a file, for a reader that only looks at it. A regular file is read in
//! one go into memory of its size that the system may back with huge pages, so that a large
//! snapshot costs a few page faults instead of one per 4 KiB; any other file (a pipe, a device,
//! an empty file) is read as AtomicFile::Read reads it. The file is copied, not mapped: one that
//! another program truncates meanwhile gives what was read, never a fault.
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
    void Release() noexcept;

    void* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::string read_;
};

}  // namespace varnel::snapshot
