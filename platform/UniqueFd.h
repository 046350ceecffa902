#pragma once

#include <cerrno>

#include <unistd.h>

namespace platform {

//! A file descriptor, closed with the object. Neither copyable nor movable: each is one handle in
//! one place.
class UniqueFd {
public:
    //! Takes `fd` over; a negative value holds nothing.
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    //! The descriptor; negative when there is none.
    int Get() const noexcept { return fd_; }
    //! Closes what it holds and takes `fd` over.
    void Reset(int fd) noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    //! Closes the descriptor, for a caller that must know whether close failed (a file being
    //! written); returns close's error, or 0. It then holds nothing.
    int Close() noexcept {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

}  // namespace platform
