#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "deploy/DOMElement.h"

namespace brindle {

//! The elements of a few names below one root, in document order, each with the span of its own
//! descendants, made in one walk. A search of those names from the root or from an element of
//! the index then costs the elements it finds: repeated from every Database and Table element,
//! walks of their subtrees would cost the square of a deep file's nesting.
class DescendantIndex {
public:
    //! Indexes the elements below `root` whose qualified names are among `names`.
    DescendantIndex(const DOMElement& root, const std::vector<std::string>& names);

    //! What `element.GetElementsByTagName(name)` gives, the same elements in the same order.
    //! Answered from the index when `element` is the root or an element of the index and `name`
    //! one of its names; by that search otherwise.
    std::vector<DOMElement> GetElementsByTagName(const DOMElement& element,
                                                 const std::string& name) const;

private:
    //! Positions in document order: an element's descendants have the positions from first to
    //! end (exclusive); first is its own position plus one.
    struct Span {
        std::size_t first;
        std::size_t end;
    };
    struct Found {
        _xmlNode* node;
        std::size_t position;
    };

    _xmlNode* root_;
    std::size_t count_ = 0;
    std::unordered_map<std::string, std::vector<Found>> byName_;
    std::unordered_map<const _xmlNode*, Span> spans_;
};

}  // namespace brindle
