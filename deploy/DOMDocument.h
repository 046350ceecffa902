#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "deploy/DOMElement.h"

struct _xmlDoc;

namespace brindle {

//! An XML document read from a file: owns the parsed tree and frees it with itself.
//! Parsing is locked down: nothing is fetched from the network, no external entity or DTD is
//! read, and a document that declares entities or names an external DTD is refused, so that a
//! description file can neither read other files nor expand without bound. A start tag with more
//! than kMaxAttributes attributes is refused too, as the parser's time grows in their square, and
//! so is a DTD of the document's own, a file that is not a regular file or holds more than
//! kMaxFileBytes, and a text of more than libxml2's 10,000,000 bytes. No error is printed: the
//! first one is the reason.
class DOMDocument {
public:
    //! Error code of a document refused for declaring entities or naming an external DTD.
    static constexpr int kRefusedDeclarations = -1;
    //! Error code of a file that cannot be opened or read.
    static constexpr int kUnreadableFile = -2;
    //! Error code of a document with a start tag of more than kMaxAttributes attributes.
    static constexpr int kTooManyAttributes = -3;
    //! The most attributes (namespace declarations included) that one start tag may have.
    static constexpr int kMaxAttributes = 1000;
    //! The most bytes that a file may hold (256 MiB); only a regular file is read at all.
    static constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

    DOMDocument();
    ~DOMDocument();
    DOMDocument(const DOMDocument&) = delete;
    DOMDocument& operator=(const DOMDocument&) = delete;

    //! Parses the file at `path`, replacing what was loaded before, and returns the parse error
    //! code: 0 when the document is usable; otherwise the document holds nothing (missing,
    //! unreadable or empty file, not well-formed, refused declarations).
    int Load(const std::string& path);
    //! The error code of the last Load (0 = usable); kUnreadableFile before any Load.
    int ErrorCode() const noexcept { return errorCode_; }
    //! Why the last Load found the document unusable, in words ("there is no such file", "it is
    //! a directory", "not well-formed at line 3 column 7: ...", "refused at line 2 column 9: it
    //! declares an entity"); empty when it is usable or before any Load.
    const std::string& Reason() const noexcept { return reason_; }
    //! The root element. Only valid when ErrorCode() is 0.
    DOMElement DocumentElement() const;

    //! The source-order attribute list of an element whose start tag declares namespaces
    //! (libxml2 keeps those declarations apart from the other attributes).
    using OrderedAttributes = std::vector<std::pair<std::string, std::string>>;

private:
    struct Free {
        void operator()(_xmlDoc* doc) const noexcept;
    };
    std::unique_ptr<_xmlDoc, Free> doc_;
    std::vector<std::unique_ptr<OrderedAttributes>> orderedAttributes_;
    int errorCode_;
    std::string reason_;
};

}  // namespace brindle
