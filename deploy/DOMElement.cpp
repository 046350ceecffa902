#include "deploy/DOMElement.h"

#include <libxml/tree.h>

#include <cstring>
#include <memory>

#include "deploy/DOMDocument.h"

namespace brindle {
namespace {

struct FreeXmlText {
    void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

std::string Content(xmlNode* node) {
    const std::unique_ptr<xmlChar, FreeXmlText> text(xmlNodeGetContent(node));
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text.get()));
}

const char* Chars(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

//! Compares an element's qualified name with `prefix`:`local` (no prefix when `prefix` is empty)
//! without building the qualified name for every element visited.
bool HasQualifiedName(const xmlNode* node, const std::string& prefix, const std::string& local) {
    if (std::strcmp(Chars(node->name), local.c_str()) != 0) {
        return false;
    }
    const xmlChar* nodePrefix = node->ns == nullptr ? nullptr : node->ns->prefix;
    if (prefix.empty()) {
        return nodePrefix == nullptr;
    }
    return nodePrefix != nullptr && prefix == Chars(nodePrefix);
}

}  // namespace

std::string DOMElement::Name() const {
    std::string name = Chars(node_->name);
    if (node_->ns != nullptr && node_->ns->prefix != nullptr) {
        name = std::string(Chars(node_->ns->prefix)) + ":" + name;
    }
    return name;
}

std::vector<DOMElement> DOMElement::GetElementsByTagName(const std::string& name) const {
    std::string prefix;
    std::string local = name;
    if (const auto colon = name.find(':'); colon != std::string::npos) {
        prefix = name.substr(0, colon);
        local = name.substr(colon + 1);
    }
    std::vector<DOMElement> found;
    // Iterative pre-order walk: document order, and no recursion depth limit on deep files.
    xmlNode* node = node_->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (HasQualifiedName(node, prefix, local)) {
                found.emplace_back(node);
            }
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == node_) {
                node = nullptr;
            }
        }
        if (node != nullptr) {
            node = node->next;
        }
    }
    return found;
}

std::optional<std::string> DOMElement::Attribute(std::size_t position) const {
    if (node_->_private != nullptr) {
        const auto& ordered = *static_cast<const DOMDocument::OrderedAttributes*>(node_->_private);
        if (position >= ordered.size()) {
            return std::nullopt;
        }
        return ordered[position].second;
    }
    xmlAttr* attribute = node_->properties;
    for (std::size_t i = 0; attribute != nullptr && i < position; ++i) {
        attribute = attribute->next;
    }
    if (attribute == nullptr) {
        return std::nullopt;
    }
    return Content(reinterpret_cast<xmlNode*>(attribute));
}

std::string DOMElement::Text() const {
    return Content(node_);
}

std::optional<DOMElement> DOMElement::Parent() const {
    if (node_->parent == nullptr || node_->parent->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    return DOMElement(node_->parent);
}

}  // namespace brindle
