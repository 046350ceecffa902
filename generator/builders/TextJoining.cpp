/*
 * Grows a caller's string in place, so that long SQL texts are built without temporary strings for
 * their pieces.
 */
#include "generator/builders/TextJoining.h"

namespace varnel {

void AppendItem(std::string& list, std::string_view separator, std::string_view item) {
    // Emptiness stands for "no item yet": an empty first item leaves the next without a separator.
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

void Append(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
        text += piece;
    }
}

void AppendItem(std::string& list, std::string_view separator,
                std::initializer_list<std::string_view> pieces) {
    if (!list.empty()) {
        list += separator;
    }
    Append(list, pieces);
}

}  // namespace varnel
