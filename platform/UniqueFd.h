#pragma once

#include <unistd.h>

namespace platform {

//! A file descriptor, closed with the object. Neither copyable nor movable: each is one handle in
//! one place.
class UniqueFd {
public:
    //! Takes `fd` over; a negative value holds nothing.
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    //! The descriptor; negative when there is none.
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace platform
