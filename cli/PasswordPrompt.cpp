/*
 * Gets a login's password from the environment, or else by asking at the controlling terminal. Two
 * scope-bound objects do the cleaning up: one owns the terminal's descriptor, the other its echo
 * setting. The echo object must end first, since it restores the setting through that descriptor.
 */
#include "cli/PasswordPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Error.h"

namespace varnel {

namespace {

// The controlling terminal, opened for the prompt; closed again whatever happens.
class Terminal {
public:
    // Opened by name and not taken from standard input, so the prompt still works when input or
    // output is redirected.
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Turns echo off for the life of the object and back on after it, also when reading fails.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        // Only settings that were really read may be written back by the destructor.
        saved_ = ::tcgetattr(fd_, &old_) == 0;
        if (saved_) {
            termios quiet = old_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // The line break is still echoed, so that later output starts on a new line after
            // Enter.
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(fd_, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff() {
        if (saved_) {
            ::tcsetattr(fd_, TCSAFLUSH, &old_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios old_{};
    bool saved_ = false;
};

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was accepted.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string ReadPassword(const std::string& user) {
    // A variable that is set but empty counts as set and gives an empty password without a prompt.
    if (const char* value = std::getenv(kPasswordVariable)) {
        return value;
    }
    Terminal terminal;
    if (terminal.Fd() < 0) {
        throw platform::Error(platform::Error::kServerErrorBase + 50000,
                              std::string("No password for the login: set ") + kPasswordVariable +
                                  " or run from a terminal.");
    }
    std::string password;
    {
        EchoOff quiet(terminal.Fd());
        WriteAll(terminal.Fd(), "Password for " + user + ": ");
        char c = 0;
        // End of input or a read error ends the password as Enter does, keeping what was typed so
        // far.
        while (::read(terminal.Fd(), &c, 1) == 1 && c != '\n') {
            if (c != '\r') {
                password += c;
            }
        }
    }
    return password;
}

}  // namespace varnel
