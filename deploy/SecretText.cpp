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

void SecretText::Wipe() noexcept {
    // explicit_bzero is not optimised away like a memset of memory about to be freed.
    explicit_bzero(text_.data(), text_.capacity());
    text_.clear();
}

}  // namespace brindle
