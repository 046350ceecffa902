#pragma once

#include <string>
#include <string_view>

namespace platform {

//! Text that holds a password (or a connection string carrying one). Its buffer is wiped when
//! it is destroyed or reassigned, so that the secret does not linger in freed memory. It is
//! never printed: Reveal() is the only way to the text, for handing it to a connection.
class SecretText {
public:
    SecretText() = default;
    //! Takes the secret over and wipes `text`, also a short one held inside the string object.
    explicit SecretText(std::string&& text);
    ~SecretText() { Wipe(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
    SecretText& operator=(SecretText&& other) noexcept;

    //! The secret itself.
    const std::string& Reveal() const noexcept { return text_; }
    //! Appends `piece`; a buffer that has to grow is wiped before it is given up.
    void Append(std::string_view piece);
    //! Reserves room for `size` characters, wiping the buffer that it replaces.
    void Reserve(std::size_t size);
    bool Empty() const noexcept { return text_.empty(); }
    //! Overwrites the buffer with zeros and empties it.
    void Wipe() noexcept;

private:
    std::string text_;
};

}  // namespace platform
