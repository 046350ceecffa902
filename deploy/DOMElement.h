#pragma once

#include <optional>
#include <string>
#include <vector>

struct _xmlNode;

namespace brindle {

//! A non-owning handle on one element of a loaded DOMDocument; valid while the document lives.
class DOMElement {
public:
    explicit DOMElement(_xmlNode* node) : node_(node) {}

    //! The element's qualified name, as written in its start tag (prefix included).
    std::string Name() const;
    //! The descendant elements whose qualified name is exactly `name`, in document order (the
    //! order of their start tags), at any depth; never this element itself.
    std::vector<DOMElement> GetElementsByTagName(const std::string& name) const;
    //! Every descendant element, in document order; never this element itself.
    std::vector<DOMElement> Descendants() const;
    //! The decoded value of the attribute at `position` in start-tag order, counting namespace
    //! declarations as attributes; nullopt when the element has no more attributes than that.
    std::optional<std::string> Attribute(std::size_t position) const;
    //! The qualified names of the attributes, in the positions that Attribute counts.
    std::vector<std::string> AttributeNames() const;
    //! The line of the file on which the element's start tag ends, from 1; 0 when unknown.
    long Line() const;
    //! All character data inside the element and its descendants in document order, CDATA
    //! sections included and references resolved; comments and processing instructions left out.
    std::string Text() const;
    //! The same for every handle on one element, and different for another element.
    const void* Identity() const noexcept { return node_; }
    //! The element that holds this one; nullopt for the root element.
    std::optional<DOMElement> Parent() const;

private:
    friend class DescendantIndex;  // keeps the nodes it finds, to hand out as elements
    _xmlNode* node_;
};

}  // namespace brindle
