#include "deploy/DescriptionFile.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <vector>

#include "deploy/ColumnTypeText.h"

namespace brindle {
namespace {

//! A name as a one-line message shows it: control characters written as \xNN, and at most 128
//! bytes of it (SQL Server's longest name) followed by "..." when it is longer.
std::string Shown(const std::string& name) {
    constexpr std::size_t kLongest = 128;
    std::size_t end = name.size();
    if (end > kLongest) {
        end = kLongest;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
            --end;  // not inside a UTF-8 sequence
        }
    }
    std::string shown;
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += name[i];
        }
    }
    return end < name.size() ? shown + "..." : shown;
}

//! The nearest element around `element` named `name`, the root left out (the run never takes the
//! root for a Database).
std::optional<DOMElement> Around(const DOMElement& element, const char* name) {
    for (std::optional<DOMElement> up = element.Parent(); up && up->Parent(); up = up->Parent()) {
        if (up->Name() == name) {
            return up;
        }
    }
    return std::nullopt;
}

std::string Named(const char* kind, const DOMElement& element) {
    const std::optional<std::string> name = element.Attribute(0);
    return name ? std::string("the ") + kind + " " + Shown(*name)
                : std::string("a ") + kind + " without a name";
}

//! Which Field `field` is: its name, and its table and database where it stands in one.
std::string FieldNamed(const DOMElement& field) {
    std::string text = Named("Field", field);
    const std::optional<DOMElement> table = Around(field, "Table");
    if (table) {
        text += " of " + Named("table", *table);
    }
    if (const std::optional<DOMElement> database = Around(table ? *table : field, "Database")) {
        text += " in " + Named("database", *database);
    }
    return text;
}

}  // namespace

bool DescriptionFile::Load(const std::string& path) {
    reason_.clear();
    if (document_.Load(path) != 0) {
        reason_ = document_.Reason();
        return false;
    }
    for (const DOMElement& field : document_.DocumentElement().GetElementsByTagName("Field")) {
        const std::optional<std::string> type = field.Attribute(1);
        if (!type) {
            continue;
        }
        if (const std::optional<std::string> fault = ColumnTypeTextFault(*type)) {
            reason_ =
                "the type of " + FieldNamed(field) + " is not one column definition: " + *fault;
            return false;
        }
    }
    return true;
}

}  // namespace brindle
