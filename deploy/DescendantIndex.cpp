#include "deploy/DescendantIndex.h"

#include <libxml/tree.h>

#include <algorithm>
#include <utility>

#include "deploy/ElementWalk.h"

namespace brindle {

DescendantIndex::DescendantIndex(const DOMElement& root, const std::vector<std::string>& names)
    : root_(root.node_) {
    std::vector<std::pair<ElementName, std::vector<Found>*>> wanted;
    for (const std::string& name : names) {
        auto [it, added] = byName_.try_emplace(name);
        if (added) {
            wanted.emplace_back(ElementName(name), &it->second);
        }
    }
    // The indexed elements still open, innermost last, each with its position and the number
    // of indexed elements met up to and with it.
    struct Open {
        const xmlNode* node;
        std::size_t position;
        std::size_t indexedBefore;
    };
    std::vector<Open> open;
    std::size_t indexed = 0;
    WalkElements(
        root_,
        [&](xmlNode* node) {
            const std::size_t position = count_++;
            for (auto& [name, found] : wanted) {
                if (name.Names(node)) {
                    found->push_back({node, position});
                    open.push_back({node, position, ++indexed});
                    break;  // a node has one name
                }
            }
        },
        [&](xmlNode* node) {
            if (!open.empty() && open.back().node == node) {
                // Only an element with indexed elements inside keeps its span (see
                // GetElementsByTagName): most, such as Field elements, have none.
                if (indexed > open.back().indexedBefore) {
                    spans_.emplace(node, Span{open.back().position + 1, count_});
                }
                open.pop_back();
            }
        });
}

std::vector<DOMElement> DescendantIndex::GetElementsByTagName(const DOMElement& element,
                                                              const std::string& name) const {
    const auto list = byName_.find(name);
    Span span{0, count_};
    if (element.node_ != root_) {
        // An element of the index without a kept span holds none of the index's elements, so
        // its own search finds what there is; and as no such element lies inside another, their
        // searches walk each part of the document once at most. An element outside the index
        // is searched as it would be anyway.
        const auto known = spans_.find(element.node_);
        if (known == spans_.end() || list == byName_.end()) {
            return element.GetElementsByTagName(name);
        }
        span = known->second;
    } else if (list == byName_.end()) {
        return element.GetElementsByTagName(name);
    }
    const std::vector<Found>& found = list->second;
    auto at = std::lower_bound(
        found.begin(), found.end(), span.first,
        [](const Found& f, std::size_t position) { return f.position < position; });
    std::vector<DOMElement> elements;
    for (; at != found.end() && at->position < span.end; ++at) {
        elements.emplace_back(at->node);
    }
    return elements;
}

}  // namespace brindle
