#pragma once

// The walk over a libxml2 element tree that every descendant search shares, for the sources
// that hold the tree's nodes (DOMElement, DescendantIndex); the rest of the code sees elements
// only through DOMElement.

#include <libxml/tree.h>

#include <cstring>
#include <string>
#include <string_view>

namespace brindle {

//! An element name as a search is given it, "prefix:local" or "local", split once so that many
//! elements are compared without their qualified names being built.
class ElementName {
public:
    explicit ElementName(std::string_view qualified) {
        if (const auto colon = qualified.find(':'); colon != std::string_view::npos) {
            prefix_ = qualified.substr(0, colon);
            local_ = qualified.substr(colon + 1);
        } else {
            local_ = qualified;
        }
    }

    //! True when `node`'s qualified name, as written in its start tag, is this name.
    bool Names(const xmlNode* node) const {
        if (std::strcmp(reinterpret_cast<const char*>(node->name), local_.c_str()) != 0) {
            return false;
        }
        const xmlChar* prefix = node->ns == nullptr ? nullptr : node->ns->prefix;
        if (prefix_.empty()) {
            return prefix == nullptr;
        }
        return prefix != nullptr && prefix_ == reinterpret_cast<const char*>(prefix);
    }

private:
    std::string prefix_;
    std::string local_;
};

//! Calls `enter(node)` for every element below `top` in document order (the order of their
//! start tags), and `leave(node)` once every element inside it has been entered; never for `top`
//! itself. Iterative, so that a deep file sets no recursion limit.
template <class Enter, class Leave>
void WalkElements(xmlNode* top, Enter&& enter, Leave&& leave) {
    xmlNode* node = top->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            enter(node);
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
            leave(node);
        }
        // Only elements are gone into, so every parent climbed to below `top` is one.
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == top) {
                node = nullptr;
            } else {
                leave(node);
            }
        }
        if (node != nullptr) {
            node = node->next;
        }
    }
}

}  // namespace brindle
