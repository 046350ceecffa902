#pragma once

#include <string>

#include "deploy/DOMDocument.h"
#include "deploy/DOMElement.h"

namespace brindle {

//! The object description file as a deployment reads it: the XML document, and the checks of
//! what the run puts into its statements as the file gives it. Read once per call, before any
//! server is contacted, so that a file that would send more than its own statements is refused
//! before anything is sent.
class DescriptionFile {
public:
    //! Loads the file at `path` and checks it, replacing what was loaded before; true when it is
    //! usable. It is not when DOMDocument cannot use it, or when the type text of a Field element
    //! (its attribute at position 1, wherever the element stands) is not one column definition
    //! (ColumnTypeTextFault). A Field element without a type is left to the run, which fails where
    //! it reaches it.
    bool Load(const std::string& path);
    //! Why the last Load found the file unusable, in words: DOMDocument::Reason(), or e.g. "the
    //! type of the Field c of the table t in the database d is not one column definition: a ; at
    //! character 5 would end the statement" (names shown without their control characters);
    //! empty when it is usable or before any Load.
    const std::string& Reason() const noexcept { return reason_; }
    //! The root element. Only valid after a Load that returned true.
    DOMElement DocumentElement() const { return document_.DocumentElement(); }

private:
    DOMDocument document_;
    std::string reason_;
};

}  // namespace brindle
