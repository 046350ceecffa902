/*
 * Reads names, attributes, text and relatives straight from the libxml2 tree that the document
 * owns, copying strings out so that results outlive it. Attribute and AttributeNames share one
 * choice of source: the ordered list hung on the node's _private pointer if there is one,
 * otherwise libxml2's own attribute chain. Both must choose alike, or positions and names would no
 * longer match.
 */
#include "deploy/DOMElement.h"

#include <libxml/tree.h>

#include <memory>

#include "deploy/DOMDocument.h"
#include "deploy/ElementWalk.h"

namespace brindle {
namespace {

struct FreeXmlText {
    void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

// xmlNodeGetContent returns a newly allocated string, which the unique_ptr frees even if copying
// it throws. A null result becomes an empty string.
std::string Content(xmlNode* node) {
    const std::unique_ptr<xmlChar, FreeXmlText> text(xmlNodeGetContent(node));
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text.get()));
}

const char* Chars(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

}  // namespace

std::string DOMElement::Name() const {
    std::string name = Chars(node_->name);
    // libxml2 stores the local name and the prefix apart; an element in a default namespace has a
    // namespace but a null prefix, so its name stays bare.
    if (node_->ns != nullptr && node_->ns->prefix != nullptr) {
        name = std::string(Chars(node_->ns->prefix)) + ":" + name;
    }
    return name;
}

std::vector<DOMElement> DOMElement::GetElementsByTagName(const std::string& name) const {
    const ElementName wanted(name);
    std::vector<DOMElement> found;
    WalkElements(
        node_,
        [&](xmlNode* node) {
            if (wanted.Names(node)) {
                found.emplace_back(node);
            }
        },
        [](xmlNode*) {});
    return found;
}

std::vector<DOMElement> DOMElement::Descendants() const {
    std::vector<DOMElement> found;
    WalkElements(
        node_, [&](xmlNode* node) { found.emplace_back(node); }, [](xmlNode*) {});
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
    // With two attributes, position 1 stops at the second, while position 2 steps past the end to
    // null and gives nullopt.
    for (std::size_t i = 0; attribute != nullptr && i < position; ++i) {
        attribute = attribute->next;
    }
    if (attribute == nullptr) {
        return std::nullopt;
    }
    // The cast works because xmlAttr begins with the same fields as xmlNode, including the type
    // that libxml2 checks.
    return Content(reinterpret_cast<xmlNode*>(attribute));
}

std::vector<std::string> DOMElement::AttributeNames() const {
    std::vector<std::string> names;
    if (node_->_private != nullptr) {
        for (const auto& [name, value] :
             *static_cast<const DOMDocument::OrderedAttributes*>(node_->_private)) {
            names.push_back(name);
        }
        return names;
    }
    for (xmlAttr* attribute = node_->properties; attribute != nullptr;
         attribute = attribute->next) {
        std::string name = Chars(attribute->name);
        if (attribute->ns != nullptr && attribute->ns->prefix != nullptr) {
            name = std::string(Chars(attribute->ns->prefix)) + ":" + name;
        }
        names.push_back(std::move(name));
    }
    return names;
}

long DOMElement::Line() const {
    return xmlGetLineNo(node_);
}

std::string DOMElement::Text() const {
    return Content(node_);
}

std::optional<DOMElement> DOMElement::Parent() const {
    // The root's parent is the document node, not null, so the type test is what ends an upward
    // walk.
    if (node_->parent == nullptr || node_->parent->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    return DOMElement(node_->parent);
}

}  // namespace brindle
