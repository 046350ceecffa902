/*
 * Fetches a secret from the environment or, failing that, from the controlling terminal.
 * ReadSecret clears the variables first, then opens the terminal, turns echo off through EchoOff,
 * writes the prompt and reads one line into a SecretText. The prompt goes out only once echo is
 * off, and a failure before the reading starts gives nullopt.
 */
#include "platform/SecretPrompt.h"

#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

// Echo off for the life of the object and back on after it, also when reading fails.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            // ECHONL still echoes the newline, so the cursor leaves the prompt line when the user
            // presses Enter.
            quiet.c_lflag |= ECHONL;
            // TCSAFLUSH drops input typed but not yet read, so earlier keystrokes do not become
            // part of the secret.
            active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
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

bool WriteAll(int fd, std::string_view text) {
    // write may take only part of the text, so the rest goes round again.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string PasswordPrompt(const std::string& user, const std::string& server) {
    return "Password for login " + user + " on " + server + ": ";
}

std::optional<SecretText> ReadSecret(std::initializer_list<const char*> variables,
                                     const std::string& prompt) {
    std::optional<SecretText> found;
    for (const char* variable : variables) {
        if (const char* value = std::getenv(variable); value != nullptr) {
            // The first set variable wins, even an empty one; after that the loop goes on only to
            // unset the rest.
            if (!found) {
                found = SecretText{std::string(value)};
            }
            ::unsetenv(variable);
        }
    }
    if (found) {
        return found;
    }
    // The controlling terminal, closed again whatever happens.
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.Get() < 0) {
        return std::nullopt;
    }
    // Declared after the terminal, so it is destroyed first and restores echo while the descriptor
    // is still open.
    const EchoOff echoOff(terminal.Get());
    if (!echoOff.Active() || !WriteAll(terminal.Get(), prompt)) {
        return std::nullopt;
    }
    SecretText secret;
    secret.Reserve(256);
    char c = 0;
    while (::read(terminal.Get(), &c, 1) == 1 && c != '\n') {
        if (c != '\r') {
            secret.Append(std::string_view(&c, 1));
        }
    }
    explicit_bzero(&c, sizeof c);
    return secret;
}

}  // namespace platform
