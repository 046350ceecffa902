#include "deploy/SecretText.h"

#include <string.h>

namespace brindle {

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

}  // namespace brindle
