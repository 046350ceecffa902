#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "deploy/DOMDocument.h"
#include "deploy/DOMElement.h"

namespace brindle {

//! A fault of the description itself that would end a deployment on any server: what the run's
//! result says and the step that the failure names.
struct DescriptionFault {
    //! E.g. "read attribute 0 of the Procedure element at line 3".
    std::string step;
    //! The run's result, e.g. "The Procedure element has no attribute at position 0".
    std::string description;
};

//! Something in the description that is read as written but is likely not what its writer
//! meant; it changes nothing about the run.
struct DescriptionWarning {
    //! The line of the element it is about, from 1; 0 for the file as a whole.
    long line = 0;
    std::string text;
};

//! The object description file as a deployment reads it: the XML document, and the checks of
//! what the run puts into its statements as the file gives it. Read once per call, before any
//! server is contacted, so that a file that would send more than its own statements is refused
//! before anything is sent, and one that would fail for its own sake fails before anything is
//! created.
class DescriptionFile {
public:
    //! The most warnings kept; one more then says how many were left out.
    static constexpr std::size_t kMaxWarnings = 20;

    //! Loads the file at `path` and checks it, replacing what was loaded before; true when it is
    //! usable. It is not when DOMDocument cannot use it, or when the type text of a Field element
    //! (its attribute at position 1, wherever the element stands) is not one column definition
    //! (ColumnTypeTextFault). A usable file is then read as the run walks it, for Fault() and
    //! Warnings().
    bool Load(const std::string& path);
    //! Why the last Load found the file unusable, in words: DOMDocument::Reason(), or e.g. "the
    //! type of the Field c of the table t in the database d is not one column definition: a ; at
    //! character 5 would end the statement" (names shown without their control characters);
    //! empty when it is usable or before any Load.
    const std::string& Reason() const noexcept { return reason_; }
    //! The first element, in the order the run reaches them, that ends every run: one without
    //! an attribute that the run needs (MissingAttributeText), or whose name is empty
    //! (EmptyNameText). nullopt when there is none or the file is unusable.
    const std::optional<DescriptionFault>& Fault() const noexcept { return fault_; }
    //! Of a usable file, in document order: no Database element below the root; an element read
    //! past whose name differs from Database, Table, Field or Procedure only in letter case; an
    //! element of those names with an attribute called "name" (or, on a Field, "type") at a
    //! position that is read as something else. At most kMaxWarnings and one that counts the
    //! rest.
    const std::vector<DescriptionWarning>& Warnings() const noexcept { return warnings_; }
    //! The root element. Only valid after a Load that returned true.
    DOMElement DocumentElement() const { return document_.DocumentElement(); }

    //! "The KIND element has no attribute at position N": the run's failure for it.
    static std::string MissingAttributeText(const std::string& kind, std::size_t position);
    //! "The KIND element has an empty name": the run's failure for it.
    static std::string EmptyNameText(const std::string& kind);

private:
    void FindFault();
    void FindWarnings();

    DOMDocument document_;
    std::string reason_;
    std::optional<DescriptionFault> fault_;
    std::vector<DescriptionWarning> warnings_;
};

}  // namespace brindle
