#include "platform/SecretText.h"

#include <string.h>

#include <algorithm>

namespace platform {

SecretText::SecretText(std::string&& text) {
    // Always on the heap, so that moving this object never leaves a copy behind.
    text_.reserve(std::max<std::size_t>(text.size(), 32));
    text_.assign(text);
    explicit_bzero(text.data(), text.capacity());
    text.clear();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        Wipe();
        text_ = std::move(other.text_);
        other.Wipe();
    }
    return *this;
}

void SecretText::Reserve(std::size_t size) {
    if (size <= text_.capacity()) {
        return;
    }
    std::string larger;
    larger.reserve(size);
    larger.assign(text_);
    Wipe();
    text_.swap(larger);
}

void SecretText::Append(std::string_view piece) {
    if (text_.size() + piece.size() > text_.capacity()) {
        Reserve(2 * (text_.size() + piece.size()));
    }
    text_.append(piece);
}

void SecretText::Wipe() noexcept {
    // explicit_bzero is not optimised away like a memset of memory about to be freed.
    explicit_bzero(text_.data(), text_.capacity());
    text_.clear();
}

}  // namespace platform
