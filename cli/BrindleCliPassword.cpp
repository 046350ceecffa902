#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "cli/BrindleCli.h"

namespace brindle::cli {
namespace {

//! A file descriptor closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

//! Turns echo off on a terminal and back on with the object, also when reading fails.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            quiet.c_lflag |= ECHONL;
            active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool Active() const noexcept { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

std::optional<SecretText> Prompt() {
    const Descriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.Get() < 0) {
        return std::nullopt;
    }
    const EchoOff echoOff(tty.Get());
    if (!echoOff.Active()) {
        return std::nullopt;  // never read a password that would be echoed
    }
    static constexpr char kPrompt[] = "Password: ";
    if (::write(tty.Get(), kPrompt, sizeof kPrompt - 1) < 0) {
        return std::nullopt;
    }
    SecretText password;
    password.Reserve(256);
    char c = 0;
    while (::read(tty.Get(), &c, 1) == 1 && c != '\n') {
        password.Append(std::string_view(&c, 1));
    }
    explicit_bzero(&c, sizeof c);
    return password;
}

}  // namespace

std::optional<SecretText> ReadPassword() {
    if (const char* value = std::getenv("BRINDLE_PASSWORD"); value != nullptr) {
        SecretText password{std::string(value)};
        // Not passed on to anything this process starts.
        ::unsetenv("BRINDLE_PASSWORD");
        return password;
    }
    return Prompt();
}

}  // namespace brindle::cli
